// The one file that compiles stb_image: only its JPEG, PNG, BMP and TGA readers, so data
// in any other format fails to decode with "unknown image type". Pictures are read from
// memory only, and vertical flipping is never switched on.
#include <cstring>

// stb_image 2.27 copies zero bytes from or to a null pointer in places (a PNG whose first
// IDAT chunk is empty), which memcpy's contract forbids even for no bytes; its copies go
// through this function instead.
static inline void* stbi_checked_memcpy(void* to, const void* from, size_t n)
{
    return n ? std::memcpy(to, from, n) : to;
}
#define memcpy stbi_checked_memcpy

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
