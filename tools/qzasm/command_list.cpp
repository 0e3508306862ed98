/*
 * Builds the canonical command table from a compact text table and serves a fixed list of system
 * variables. Each entry's argument string is split into words of the form "name:type[/check]", and
 * each word becomes one ArgDecl. The parsed vector is built once, on the first call to
 * CanonicalCommands, and kept in a function-local static. FindCommand searches that same vector by
 * name, so a command's number is its position in kCommands. Every argument word must hold a colon
 * followed by a type letter.
 */
#include "qzasm/command_list.h"

#include <sstream>

#include "core/error_codes.h"

namespace {

// One line per command: number, name, and its arguments by id as "name:type[/check]", where the
// type is n (number), s (string) or r (raw expression) and the check is a range-check code.
// Every type written here must be one that the handler's argument letter allows; an output
// variable is declared s, so that a variable of any type compiles there (the engine takes a
// number declaration of it too). Commands whose arguments are not declared yet take none.
struct CommandLine {
    // Equals the entry's position in kCommands, 0 through 100 in order. BuildCommands keeps table
    // order, so the position is what becomes the command number.
    int number;
    const char* name;
    // Space-separated argument words. A word's position is its argument id, and an empty string
    // gives a command with no arguments.
    const char* args;
};
// Example: for "framerate", fps has id 0, type number and check 2; skip has id 1 and check 0,
// because it has no "/".
const CommandLine kCommands[] = {
    {0, "argsonly0", ""},
    {1, "layer",
     "path:s visible:n/3 opacity:n/11 x:n y:n width:n height:n key:n unused8:n unused9:n "
     "levels:n paste:n scene:n capture:n t1:n t2:n t3:n t4:n angle1:n angle2:n angle3:n t5:n t6:n "
     "auxlevel:n/11 auxcolour:n auxflag:n second:s fade:n/11 keepbuffer:n/3 file:s share:s alphafrom:s "
     "unused32:n threshold:n/11 mask:s softness:n blend:n/10"},
    {2, "layerop",
     "path:s a:s b:s unused3:n value:r text:s x0:n y0:n x1:n y1:n width:n height:n hx0:n hy0:n hx1:n hy1:n "
     "hwidth:n hheight:n resize:n filtered:n bicubic:n shrink:n lanczos:n rotate:n rotatesmooth:n saturation:n "
     "colourbalance:n sepia:n paste:n pastescaled:n crossfade:n keepchanged:n keepequal:n trim:n extend:n "
     "brightness:n threshold:n flipv:n fliph:n mosaic:n blur:n scatter:n invert:n fill:n fillalpha:n "
     "fillargb:n font:n stamp:n copyall:n copy:n swap:n swapall:n sprite:n"},
    {3, "layerdel", "path:s"},
    {4, "layerinfo",
     "path:s exists:n visible:n opacity:n x:n y:n key:n unused7:n threshold:n mask:n softness:n blend:n "
     "width:n height:n colour:n alpha:n pixel:n at:n edge:n result:s px:n py:n"},
    {5, "clipset", "set:n text:s"},
    {6, "clipget", "get:n var:s"},
    {7, "readtext", "file:s var:s"},
    {8, "countfields", "file:s count:n result:s"},
    {9, "nop9", ""},
    {10, "msgbox",
     "caption:s text:s unused2:n unused3:n unused4:n unused5:n unused6:n unused7:n unused8:n initial:s answer:s "
     "result:s unused12:n okcancel:n yesno:n yesnocancel:n input:n limit:n default:n icon:n"},
    {11, "else", "cond:n next:r"},
    {12, "end", "restart:n"},
    {13, "optionflags",
     "unused0:n unused1:n "
     "flag1:n flag2:n flag3:n flag4:n flag5:n flag6:n flag7:n flag8:n flag9:n flag10:n flag11:n flag12:n "
     "flag13:n flag14:n flag15:n flag16:n flag17:n flag18:n flag19:n flag20:n flag21:n flag22:n flag23:n flag24:n "
     "flag25:n flag26:n flag27:n flag28:n flag29:n flag30:n flag31:n flag32:n flag33:n flag34:n flag35:n flag36:n "
     "flag37:n flag38:n flag39:n flag40:n flag41:n flag42:n flag43:n flag44:n flag45:n flag46:n flag47:n flag48:n "
     "flag49:n flag50:n flag51:n flag52:n flag53:n flag54:n flag55:n flag56:n flag57:n flag58:n flag59:n flag60:n "
     "flag61:n flag62:n flag63:n flag64:n flag65:n flag66:n flag67:n flag68:n flag69:n flag70:n flag71:n flag72:n "
     "flag73:n flag74:n flag75:n flag76:n flag77:n flag78:n flag79:n flag80:n flag81:n flag82:n flag83:n flag84:n "
     "flag85:n flag86:n flag87:n flag88:n flag89:n flag90:n flag91:n flag92:n flag93:n flag94:n"},
    {14, "argsonly14", ""},
    {15, "fileop",
     "file:s second:s folder:s mkdir:n copy:n delete:n open:n run:n params:s level:n layer:s bmp:n png:n jpeg:n "
     "image:n sound:n"},
    {16, "fileinfo", "folder:s file:s image:s sound:s exists:n size:n program:n result:s"},
    {17, "flash", "file:s start:n x:n y:n width:n height:n value:n"},
    {18, "flashclose", ""},
    {19, "flashinfo", "playing:n variable:n x:n y:n width:n height:n frame:n value:n frames:n result:s"},
    {20, "dimfloat", "var:r value:r"},
    {21, "textstyle", "slot:n font:n face:s mode:n top:n bottom:n blend:n width:n height:n bold:n"},
    {22, "textstyleinfo",
     "font:n face:n mode:n top:n bottom:n blend:n width:n height:n bold:n count:n zero:n western:n advance:n "
     "glyphheight:n unused14:n text:s result:s"},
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
    {38, "labelexists", "label:s result:s query:n"},
    {39, "set", "target:r value:r"},
    {40, "loaddata", "file:s slot:n/15 var:s layer:s"},
    {41, "loop", "count:n end:r"},
    {42, "break", "levels:n"},
    {43, "continue", "levels:n"},
    {44, "endloop", ""},
    {45, "cmd45", ""},
    {46, "math",
     "target:s x:r y:r text:s sin:n asin:n sinh:n cos:n acos:n cosh:n tan:n atan:n atan2:n tanh:n "
     "sqrt:n abs:n exp:n log:n log10:n pow:n random:n crc:n"},
    {47, "arraycompute", "ints:s floats:s"},
    {48, "menuitem", "path:s text:s key:n visible:n enabled:n checked:n id:n"},
    {49, "menupopup", "path:s show:n"},
    {50, "menudel", "path:s"},
    {51, "menuinfo", "result:s path:s text:n exists:n key:n visible:n enabled:n checked:n id:n"},
    {52, "argsonly52", ""},
    {53, "argsonly53", ""},
    {54, "argsonly54", ""},
    {55, "cursor", "mode:n delay:n reshowmove:n reshowclick:n reshowwheel:n x:n y:n shape:n hotx:n hoty:n layer:s"},
    {56, "movie", "file:s play:n x:n y:n width:n height:n volume:n"},
    {57, "moviestop", ""},
    {58, "movieinfo", "playing:n x:n y:n width:n height:n volume:n result:s"},
    {59, "argsonly59", ""},
    {60, "nop60", ""},
    {61, "regread", "key:s value:s result:s"},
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
    {69, "savedata", "file:s slot:n/15 var:s layer:s"},
    {70, "flushsave", ""},
    {71, "argsonly71", ""},
    {72, "sound",
     "path:s enabled:n file:s play:n pause:n fade:n start:n loopstart:n end:n count:n volume:n pan:n "
     "frequency:n"},
    {73, "sounddel", "path:s"},
    {74, "soundinfo",
     "path:s loaded:n enabled:n playing:n paused:n volume:n pan:n frequency:n file:n kind:n start:n "
     "loopstart:n end:n count:n done:n position:n length:n channels:n bits:n rate:n bytespersec:n "
     "bytespersec2:n result:s"},
    {75, "dimstr", "var:r value:r"},
    {76, "timer", "screensaver:n keeprunning:n timer1:n timer2:n timer3:n timer4:n"},
    {77, "thread",
     "path:s enable1:n enable2:n key:n i1:n i2:n i3:n i4:n i5:n i6:n i7:n i8:n i9:n i10:n "
     "f1:r f2:r f3:r f4:r f5:r f6:r f7:r f8:r f9:r f10:r "
     "s1:s s2:s s3:s s4:s s5:s s6:s s7:s s8:s s9:s s10:s "
     "label:s state:s unused36:n again:n"},
    {78, "threadend", "path:s"},
    {79, "threadinfo",
     "path:s result:s exists:n enable1:n enable2:n key:n script:n scriptno:n line:n mark1:n mark2:n "
     "unused11:n unused12:n ifdepth:n calldepth:n loopdepth:n state:n"},
    {80, "msgwindow",
     "layer:s mode:n advance1:n advance2:n advance3:n advance4:n skip1:n skip2:n skip3:n skip4:n delay:n "
     "newline:n page:n newline2:n page2:n click:n clear:n endnewline:n endpage:n endclick:n"},
    {81, "msgwindowinfo", "unused0:n mode:n penx:n peny:n waiting:n endnewline:n endpage:n endclick:n result:s"},
    {82, "trayicon", "mode:n tip:s icon:s menu:s"},
    {83, "argsonly83", ""},
    {84, "arrayedit",
     "a:s b:s remove:n substr:n start:n count:n convert:n upper:n lower:n full:n half:n resize:n "
     "insert:n delete:n"},
    {85, "varinfo",
     "a:s result:s type:n width:n dims:n dim1:n dim2:n dim3:n dim4:n dim5:n dim6:n dim7:n dim8:n "
     "length:n search:n int:n float:r text:s from:n"},
    {86, "msgvalue", "unused0:n value:r"},
    {87, "wait", "frames:n ms:n"},
    {88, "window",
     "window:n title:s opacity:n shown:n x:n y:n zorder:n gamewidth:n gameheight:n displaywidth:n "
     "displayheight:n foreground:n maxbox:n fullscreen:n minimize:n maximize:n sysmaximize:n sysminimize:n "
     "closemode:n flashcount:n flashtimeout:n root:s menu:s shape:s drag:s border:n framesize:n"},
    {89, "windowhide", "window:n"},
    {90, "windowinfo",
     "window:n result:s exists:n opacity:n shown:n active:n title:n x:n y:n unused9:n gamewidth:n "
     "gameheight:n clientwidth:n clientheight:n monitor:n fullscreen:n maximized:n minimized:n"},
    {91, "msgtext", "unused0:n text:s"},
    {92, "framearchive", "layer:s file:s frame:n"},
    {93, "framearchivefree", ""},
    {94, "framearchiveinfo", "result:s count:n value1:n value2:n value3:n"},
    {95, "cmd95", ""},
    {96, "cmd96", ""},
    {97, "cmd97", ""},
    {98, "cmd98", ""},
    {99, "cmd99", ""},
    {100, "cmd100", ""},
};

// Parses every line of kCommands into a CommandEntry. A word is read through an istringstream, so
// runs of spaces between words do not matter. The argument name is the text before the colon, and
// the type is the single letter after it.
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
            // The letter s maps to 1 and r maps to 2; any other letter, including n, maps to 0.
            // Example: "path:s" gives the name "path", type 1 and check 0.
            ArgDecl arg{word.substr(0, colon), static_cast<uint8_t>(type == 's' ? 1 : type == 'r' ? 2 : 0), 0};
            // The digits after "/" become the check. Example: "opacity:n/11" gives type 0 and
            // check 11. std::stoi throws if the text after the slash is not a number.
            if (slash != std::string::npos) arg.check = static_cast<uint8_t>(std::stoi(word.substr(slash + 1)));
            entry.args.push_back(arg);
        }
        // Commands are pushed in table order, so the vector index is the command number that
        // FindCommand returns.
        commands.push_back(entry);
    }
    return commands;
}

}  // namespace

// The static is initialised on the first call only, which C++ makes thread-safe. The returned
// reference stays valid for the rest of the program.
const std::vector<CommandEntry>& CanonicalCommands() {
    static const std::vector<CommandEntry> commands = BuildCommands();
    return commands;
}

// Linear scan over the names by exact, case-sensitive match. It returns the first matching index,
// and -1 when no entry matches, which includes an empty name.
int FindCommand(const std::string& name) {
    const auto& commands = CanonicalCommands();
    for (size_t n = 0; n < commands.size(); ++n) {
        if (commands[n].name == name) return static_cast<int>(n);
    }
    return -1;
}

// Each entry holds a name, a variable number, a type (1 int64, 2 double, 3 string) and a dimension
// list. An empty list means no dimensions. Example: "commandline" is a string with one dimension
// of 9, and "keyheld" is an int64 with one dimension of 1024. The numbers are neither contiguous
// nor sorted, and the list is returned in the order written here.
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
        {"osversion", 2, 1, {}},
        {"directxversion", 3, 1, {}},
        {"soundenabled", 4, 1, {}},
        {"memorytotal", 5, 1, {}},
        {"memoryload", 6, 1, {}},
        {"memoryfree", 7, 1, {}},
        {"foldernotwritable", 9, 1, {}},
        {"debugmode", 11, 1, {}},
        {"commandline", 12, 3, {9}},
        {"commandlinecount", 13, 1, {}},
        {"droppedfile", 14, 3, {1024}},
        {"droppedcount", 15, 1, {}},
        {"threadarg", 42, 1, {11}},
        {"threadargf", 43, 2, {11}},
        {"threadargs", 44, 3, {11}},
        {"programdir", 55, 3, {}},
        {"gamedir", 56, 3, {}},
        {"savefolder", 57, 3, {}},
        {"appdatadir", 58, 3, {}},
        {"documentsdir", 59, 3, {}},
        {"gpudrawing", 61, 1, {}},
        {"screenbits", 62, 1, {}},
        {"screenwidth", 63, 1, {}},
        {"screenheight", 64, 1, {}},
        {"maximizerequest", 65, 1, {}},
        {"minimizerequest", 66, 1, {}},
        {"closerequest", 67, 1, {}},
        {"captionrequest", 68, 1, {}},
        {"usersettingflag", 69, 1, {}},
        {"messagetext", 70, 3, {}},
        {"messagecodes", 71, 3, {}},
        {"threadname", 73, 3, {}},
        {"threadcount", 74, 1, {}},
        {"char", 75, 3, {512}},
        {"layerbase", 76, 3, {}},
        {"soundbase", 77, 3, {}},
        {"threadbase", 78, 3, {}},
        {"menubase", 79, 3, {}},
        {"menucommand", 80, 1, {}},
        {"mousex", 81, 1, {}},
        {"mousey", 86, 1, {}},
        {"keyheld", 92, 1, {1024}},
        {"lastkey", 93, 1, {}},
        {"lastmousebutton", 94, 1, {}},
        {"numberedheld", 228, 1, {1024}},
        {"numberedpress", 362, 1, {1024}},
        {"numberedkey", 495, 1, {1024}},
    };
    return variables;
}
