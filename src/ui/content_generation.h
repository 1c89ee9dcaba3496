#pragma once

// A window that stays open while what it shows is replaced (the server's next prompt after an
// answer, another invitation in the same popup) numbers the contents it shows and keys its
// items under that number. The GUI knows an item by its id and completes a press as a click
// when the button is released over the item with the id the press began on; two contents drawn
// with the same ids would let a press that began on the first complete as a click on the
// second, in the frame the second arrives. Under a new number nothing of the new content takes
// a press that began before it.
//
//   const uint32_t n = generation.of(key_of_what_is_shown);
//   ImGui::PushID(static_cast<int>(n));  ... the window's items ...  ImGui::PopID();

#include <cstdint>
#include <string_view>

class ContentGeneration {
  public:
    // The number of the content shown this frame: a new one when the key differs from the
    // key of the last call, or when the content was marked replaced since (then *fresh is
    // set, when given).
    uint32_t of(uint64_t key, bool* fresh = nullptr);
    // What is shown is gone (an answer to it was sent), whatever key comes next.
    void replaced() { replaced_ = true; }

    // FNV-1a over the bytes, continuing from `seed`: a key of text content.
    static uint64_t hash(std::string_view bytes, uint64_t seed = 14695981039346656037ull);
    static uint64_t hash(uint64_t value, uint64_t seed = 14695981039346656037ull);

  private:
    uint64_t key_ = 0;        // the key of the last call
    uint32_t generation_ = 0; // the number of the content of that key
    bool replaced_ = true;    // the next call starts a new content
};
