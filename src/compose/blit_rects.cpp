#include "compose/blit_rects.h"

namespace {

// One axis. The sizes are worked out in 64 bits: a source placed billions of pixels away must
// give an empty copy, not a size whose low 32 bits look valid.
void ClipAxis(int64_t src, int32_t srcSize, int64_t clip, int32_t clipSize, uint8_t* clipCase,
              int32_t* srcOffset, int32_t* dst, int32_t* size) {
    bool before = src < clip;
    bool after = clip + clipSize < src + srcSize;
    *clipCase = static_cast<uint8_t>(2 * before + after);
    int64_t start = before ? clip : src;
    int64_t end = after ? clip + clipSize : src + srcSize;
    int64_t length = end - start;
    if (length <= 0) {
        *size = 0;
        *srcOffset = 0;
        *dst = 0;
        return;
    }
    *size = static_cast<int32_t>(length);
    *srcOffset = static_cast<int32_t>(start - src);
    *dst = static_cast<int32_t>(start);
}

}  // namespace

void ClipBlitRects(BlitRects* b) {
    ClipAxis(b->srcX, b->srcWidth, b->clipX, b->clipWidth, &b->xCase, &b->srcOffsetX, &b->dstX, &b->width);
    ClipAxis(b->srcY, b->srcHeight, b->clipY, b->clipHeight, &b->yCase, &b->srcOffsetY, &b->dstY, &b->height);
}

void BlitTargetRect(const BlitRects& b, int64_t out[4]) {
    out[0] = b.dstX;
    out[1] = b.dstY;
    out[2] = int64_t{b.dstX} + b.width - 1;
    out[3] = int64_t{b.dstY} + b.height - 1;
}
