#include "script/args.h"

uint8_t g_argCount = 0;
uint8_t g_argPos[ARG_SLOTS];
int32_t g_argId[ARG_SLOTS];
int32_t g_argKind[ARG_SLOTS];
int32_t g_argOp[ARG_SLOTS];
uint32_t g_argLen[ARG_SLOTS];
uint32_t g_argOffset[ARG_SLOTS];
int64_t g_argInt[ARG_SLOTS];
char* g_argStr[ARG_SLOTS];
const uint8_t* g_argExpr[ARG_SLOTS];
int32_t g_argVar[ARG_SLOTS];
int32_t g_argElem[ARG_SLOTS];
uint8_t g_argIsRef[ARG_SLOTS];
