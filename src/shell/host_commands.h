// Script commands that reach the host.
#pragma once

// #12: ends the program; a present id 0 sets the restart request from its low 8 bits.
int CmdEnd();
