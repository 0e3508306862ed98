// liblzma, loaded when the first LZMA-compressed Flash header is read (movie/flash_header.h): a
// game that opens no such file never maps it. Every liblzma function the engine calls is listed
// here and called through g_lzma.
#pragma once

#include <lzma.h>

#define TAVREN_LZMA_FUNCTIONS(X) \
    X(lzma_code) \
    X(lzma_end) \
    X(lzma_properties_decode) \
    X(lzma_raw_decoder)

struct LzmaLibrary {
#define TAVREN_LZMA_MEMBER(name) decltype(&::name) name = nullptr;
    TAVREN_LZMA_FUNCTIONS(TAVREN_LZMA_MEMBER)
#undef TAVREN_LZMA_MEMBER
};

// Filled by the first LoadLzma that succeeds; read only after a LoadLzma has returned true on the
// calling thread or on a thread that started it.
extern LzmaLibrary g_lzma;

// Loads liblzma once (any thread). true when g_lzma is filled; false when it cannot be loaded or
// lacks a function, which is said once on standard error.
bool LoadLzma();
