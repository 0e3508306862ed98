#include "shell/lifecycle.h"

char g_programDir[ENGINE_PATH_SIZE] = "";
char g_gameDir[ENGINE_PATH_SIZE] = "";
char g_appDataDir[ENGINE_PATH_SIZE] = "";
char g_documentsDir[ENGINE_PATH_SIZE] = "";
uint8_t g_osVersion = 255;
LocalTime g_startTime;
