#include "gpu/directx_version.h"

// Linux has none of the libraries whose versions the number stands for.
int32_t g_directXVersion = 0;
