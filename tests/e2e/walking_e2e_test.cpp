// Walking on the sample map as a person would: a click on the ground beside the character
// sends the walk, the server accepts it and the character arrives (its walk ends there).
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;
using WalkingEndToEnd = Flow;

TEST_F(WalkingEndToEnd, ClickOnTheGroundWalksThereAndArrives)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(3)) << install.log();

    // A little up and to the right of the character, who stands in the middle of the view;
    // the interface may cover parts of the screen, so a few points are tried.
    const int points[][2] = {{700, 300}, {760, 330}, {580, 300}, {700, 420}};
    bool walked = false;
    for (const auto& p : points) {
        client.click(p[0], p[1]);
        client.frames(2);
        if (wait_for([&] { return server.has("0x0363 walk to="); }, 5000)) {
            walked = true;
            break;
        }
    }
    ASSERT_TRUE(walked) << server.all() << install.log();
    const std::vector<std::string> lines = server.lines();
    std::string target;
    for (const std::string& l : lines)
        if (l.rfind("0x0363 walk to=", 0) == 0 && l.find("refused") == std::string::npos)
            target = l.substr(15);
    ASSERT_FALSE(target.empty()) << "every walk was refused: " << server.all();
    // The character arrives: its walk ends on the cell the server accepted.
    EXPECT_TRUE(wait_for([&] { return install.logged("[WALK-DONE] at (" + target + ")"); })) << target << "\n"
                                                                                             << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
