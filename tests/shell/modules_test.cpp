// The module list walk and the installation of the folders' command tables.
#include <set>
#include <string>
#include <vector>

#include "desktop/input.h"
#include "platform/platform.h"
#include "script/commands.h"
#include "script/control_flow.h"
#include "script/scheduler.h"
#include "shell/frame.h"
#include "shell/host_commands.h"
#include "shell/modules.h"
#include "support/engine_fixture.h"

namespace {

// Calls from the init and shutdown hooks, in the order they ran; it is cleared before each walk so
// the whole sequence can be compared at once.
std::vector<std::string> s_calls;

// Appends the text followed by the module letter, so Record<'a'>("init ") logs "init a".
template <char NAME>
void Record(const char* what) {
    s_calls.push_back(std::string(what) + NAME);
}
// The init hook returns the fixed RESULT, and a nonzero RESULT such as -1 makes the walk fail at
// that module.
template <char NAME, int RESULT>
int InitRecorded() {
    Record<NAME>("init ");
    return RESULT;
}
template <char NAME>
void ShutdownRecorded() {
    Record<NAME>("shutdown ");
}

class ModulesTest : public EngineTest {};

TEST_F(ModulesTest, WalkStartsInOrderEndsInReverseAndUndoesAFailedStart) {
    // Module b has no init and c has no shutdown, so neither "init b" nor "shutdown c" may appear
    // in the log.
    const EngineModule good[] = {
        {"a", InitRecorded<'a', 0>, ShutdownRecorded<'a'>},
        {"b", nullptr, ShutdownRecorded<'b'>},
        {"c", InitRecorded<'c', 0>, nullptr},
    };
    s_calls.clear();
    EXPECT_EQ(InitModules(good), 0);
    ShutdownModules(good);
    // The inits ran a then c, and the shutdowns ran in reverse: b's hook still runs even without
    // an init, and c is skipped for lack of one.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"init a", "init c", "shutdown b", "shutdown a"}));

    // A module that cannot start ends the walk; the ones before it are shut down again.
    const EngineModule failing[] = {
        {"a", InitRecorded<'a', 0>, ShutdownRecorded<'a'>},
        {"b", InitRecorded<'b', 0>, ShutdownRecorded<'b'>},
        {"c", InitRecorded<'c', -1>, ShutdownRecorded<'c'>},
        {"d", InitRecorded<'d', 0>, ShutdownRecorded<'d'>},
    };
    s_calls.clear();
    EXPECT_EQ(InitModules(failing), -1);
    // Module c's init returned -1, so d never starts, c itself is not shut down, and b and a are
    // shut down in reverse.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"init a", "init b", "init c", "shutdown b", "shutdown a"}));
}

TEST_F(ModulesTest, TheEngineListNamesEachModuleOnceAndInstallsEveryFolderCommand) {
    std::set<std::string> names;
    // The insert reports false for a name already in the set, so a duplicate fails and prints that
    // module's name.
    for (const EngineModule& module : g_engineModules) EXPECT_TRUE(names.insert(module.name).second) << module.name;
    // The fixture started the engine by the list: the commands of both folders are installed.
    EXPECT_EQ(g_commandTable[12], CmdEnd);
    EXPECT_EQ(g_commandTable[23], CmdFrameRate);
    EXPECT_EQ(g_commandTable[35], CmdInputEnable);
    EXPECT_EQ(g_commandTable[28], CmdJump);
    EXPECT_EQ(g_commandTable[87], CmdWait);
    // No folder claims slot 24, so it keeps CmdUnknown.
    EXPECT_EQ(g_commandTable[24], CmdUnknown);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(ModulesTest, ACommandNumberClaimedTwiceOrWithoutASlotIsRefused) {
    const CommandSlot first[] = {{5, CmdJump}, {6, CmdWait}};
    const CommandSlot second[] = {{7, CmdEnd}, {5, CmdEnd}};
    const CommandSlot outside[] = {{COMMAND_SLOTS, CmdEnd}};
    const FolderCommands a = {"first", first}, b = {"second", second}, c = {"outside", outside};

    const FolderCommands* doubled[] = {&a, &b};
    // Slot 5 is claimed by both the first and the second table, so the install fails and shows
    // exactly one box.
    EXPECT_EQ(InstallCommandTables(doubled), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, "Command 5 is installed by both the first and the second folder.");

    const FolderCommands* beyond[] = {&a, &c};
    // COMMAND_SLOTS is one past the last index, so the install is refused and adds a second box.
    EXPECT_EQ(InstallCommandTables(beyond), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 2u);
    EXPECT_EQ(g_recordedMessageBoxes[1].text, "The outside folder installs command 101, which has no slot.");

    const FolderCommands* apart[] = {&a};
    // With no clash, the install succeeds after the two refusals.
    EXPECT_EQ(InstallCommandTables(apart), 0);
    EXPECT_EQ(g_commandTable[5], CmdJump);
    EXPECT_EQ(g_commandTable[12], CmdUnknown);  // every slot not in the tables is cleared
}

}  // namespace
