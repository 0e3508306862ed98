#include "shell/lifecycle.h"

char g_programDir[ENGINE_PATH_SIZE] = "";
char g_gameDir[ENGINE_PATH_SIZE] = "";
