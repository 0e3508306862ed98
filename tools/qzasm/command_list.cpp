#include "qzasm/command_list.h"

#include <sstream>

#include "core/error_codes.h"

namespace {

// One line per command: number, name, and its arguments by id as "name:type[/check]", where the
// type is n (number), s (string) or r (raw expression) and the check is a range-check code.
// Commands whose arguments are not declared yet take none.
struct CommandLine {
    int number;
    const char* name;
    const char* args;
};
const CommandLine kCommands[] = {
    {0, "argsonly0", ""},
    {1, "layer", ""},
    {2, "layerop", ""},
    {3, "layerdel", ""},
    {4, "layerinfo", ""},
    {5, "clipset", ""},
    {6, "clipget", ""},
    {7, "readtext", ""},
    {8, "countfields", ""},
    {9, "nop9", ""},
    {10, "msgbox", ""},
    {11, "else", "cond:n next:r"},
    {12, "end", ""},
    {13, "optionflags", ""},
    {14, "argsonly14", ""},
    {15, "fileop", ""},
    {16, "fileinfo", ""},
    {17, "flash", ""},
    {18, "flashclose", ""},
    {19, "flashinfo", ""},
    {20, "dimfloat", "var:r value:r"},
    {21, "textstyle", ""},
    {22, "textstyleinfo", ""},
    {23, "framerate", "fps:n/2 skip:n"},
    {24, "cmd24", ""},
    {25, "cmd25", ""},
    {26, "cmd26", ""},
    {27, "cmd27", ""},
    {28, "jump", "label:s"},
    {29, "call",
     "label:s p1:n p2:n p3:n p4:n p5:n p6:n p7:n p8:n p9:n p10:n "
     "f1:r f2:r f3:r f4:r f5:r f6:r f7:r f8:r f9:r f10:r "
     "s1:s s2:s s3:s s4:s s5:s s6:s s7:s s8:s s9:s s10:s"},
    {30, "if", "cond:n next:r end:r"},
    {31, "branchend", ""},
    {32, "ifbreak", "levels:n"},
    {33, "ifretest", "levels:n"},
    {34, "endif", ""},
    {35, "input", "keyboard:n/3 unused:n mouse:n/3"},
    {36, "dimint", "var:r value:r"},
    {37, "nop37", ""},
    {38, "labelexists", "label:s result:n query:n"},
    {39, "set", "target:r value:r"},
    {40, "loaddata", ""},
    {41, "loop", "count:n end:r"},
    {42, "break", "levels:n"},
    {43, "continue", "levels:n"},
    {44, "endloop", ""},
    {45, "cmd45", ""},
    {46, "math", ""},
    {47, "arraycompute", ""},
    {48, "menuitem", ""},
    {49, "menupopup", ""},
    {50, "menudel", ""},
    {51, "menuinfo", ""},
    {52, "argsonly52", ""},
    {53, "argsonly53", ""},
    {54, "argsonly54", ""},
    {55, "cursor", ""},
    {56, "movie", ""},
    {57, "moviestop", ""},
    {58, "movieinfo", ""},
    {59, "argsonly59", ""},
    {60, "nop60", ""},
    {61, "regread", ""},
    {62, "return",
     "r1:n r2:n r3:n r4:n r5:n r6:n r7:n r8:n r9:n r10:n "
     "f1:r f2:r f3:r f4:r f5:r f6:r f7:r f8:r f9:r f10:r "
     "s1:s s2:s s3:s s4:s s5:s s6:s s7:s s8:s s9:s s10:s"},
    {63, "nop63", ""},
    {64, "msgend", ""},
    {65, "nop65", ""},
    {66, "nop66", ""},
    {67, "nop67", ""},
    {68, "cmd68", ""},
    {69, "savedata", ""},
    {70, "flushsave", ""},
    {71, "argsonly71", ""},
    {72, "sound", ""},
    {73, "sounddel", ""},
    {74, "soundinfo", ""},
    {75, "dimstr", "var:r value:r"},
    {76, "timer", "screensaver:n keeprunning:n timer1:n timer2:n timer3:n timer4:n"},
    {77, "thread", ""},
    {78, "threadend", ""},
    {79, "threadinfo", ""},
    {80, "msgwindow", ""},
    {81, "msgwindowinfo", ""},
    {82, "trayicon", ""},
    {83, "argsonly83", ""},
    {84, "arrayedit", ""},
    {85, "varinfo", ""},
    {86, "msgvalue", ""},
    {87, "wait", "frames:n ms:n"},
    {88, "window", ""},
    {89, "windowhide", ""},
    {90, "windowinfo", ""},
    {91, "msgtext", ""},
    {92, "framearchive", ""},
    {93, "framearchivefree", ""},
    {94, "framearchiveinfo", ""},
    {95, "cmd95", ""},
    {96, "cmd96", ""},
    {97, "cmd97", ""},
    {98, "cmd98", ""},
    {99, "cmd99", ""},
    {100, "cmd100", ""},
};

std::vector<CommandEntry> BuildCommands() {
    std::vector<CommandEntry> commands;
    for (const CommandLine& line : kCommands) {
        CommandEntry entry{line.name, {}};
        std::istringstream words(line.args);
        std::string word;
        while (words >> word) {
            size_t colon = word.find(':');
            size_t slash = word.find('/');
            char type = word[colon + 1];
            ArgDecl arg{word.substr(0, colon), static_cast<uint8_t>(type == 's' ? 1 : type == 'r' ? 2 : 0), 0};
            if (slash != std::string::npos) arg.check = static_cast<uint8_t>(std::stoi(word.substr(slash + 1)));
            entry.args.push_back(arg);
        }
        commands.push_back(entry);
    }
    return commands;
}

}  // namespace

const std::vector<CommandEntry>& CanonicalCommands() {
    static const std::vector<CommandEntry> commands = BuildCommands();
    return commands;
}

int FindCommand(const std::string& name) {
    const auto& commands = CanonicalCommands();
    for (size_t n = 0; n < commands.size(); ++n) {
        if (commands[n].name == name) return static_cast<int>(n);
    }
    return -1;
}

const std::vector<SystemVariable>& SystemVariables() {
    static const std::vector<SystemVariable> variables = {
        {"time", 0, 1, {16}},
        {"timer", 1, 1, {5}},
        {"pi", 10, 2, {}},
        {"loopcounter", 32, 1, {}},
        {"param", 34, 1, {11}},
        {"paramf", 35, 2, {11}},
        {"params", 36, 3, {11}},
        {"result", 38, 1, {11}},
        {"resultf", 39, 2, {11}},
        {"results", 40, 3, {11}},
        {"scriptvalue", 72, 1, {}},
    };
    return variables;
}
