// The process entry.
#include <cstdio>

#include "core/errors.h"
#include "core/tree.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    InitPlatform();
    InitErrorReporting();
    BuildSystemTrees();
    std::printf("tavren: the engine core is built (object trees, error reporting, log); "
                "it does not run game folders yet.\n");
    DestroySystemTrees();
    ShutdownErrorReporting();
    ShutdownPlatform();
    return 0;
}
