// The qze.qzb writer is the script assembler's own (tools/qzasm/formats.h).
#pragma once

#include "qzasm/formats.h"
