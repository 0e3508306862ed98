// The declaration commands (#36 int64, #20 double, #75 string): fetch the arguments, then declare.
#include "script/args.h"
#include "script/command_numbers.h"
#include "script/variables.h"

int CmdDeclareIntVar() { return FetchCommandArgs(CMD_DIM_INT) < 0 ? -1 : DeclareVarFromArgs(VAR_INT); }
int CmdDeclareFloatVar() { return FetchCommandArgs(CMD_DIM_FLOAT) < 0 ? -1 : DeclareVarFromArgs(VAR_FLOAT); }
int CmdDeclareStringVar() { return FetchCommandArgs(CMD_DIM_STRING) < 0 ? -1 : DeclareVarFromArgs(VAR_STRING); }
