// The declaration commands (#36 int64, #20 double, #75 string): fetch the arguments, then declare.
#include "script/args.h"
#include "script/variables.h"

int CmdDeclareIntVar() { return FetchCommandArgs(36) < 0 ? -1 : DeclareVarFromArgs(VAR_INT); }
int CmdDeclareFloatVar() { return FetchCommandArgs(20) < 0 ? -1 : DeclareVarFromArgs(VAR_FLOAT); }
int CmdDeclareStringVar() { return FetchCommandArgs(75) < 0 ? -1 : DeclareVarFromArgs(VAR_STRING); }
