#include "layers/compositor.h"

#include <algorithm>

#include "compose/blend_tables.h"
#include "compose/blit_rects.h"
#include "compose/pixel_ops.h"
#include "compose/workers.h"
#include "core/errors.h"
#include "core/tree.h"
#include "layers/layer.h"

namespace {

void SetRect(int64_t r[4], int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    r[0] = x0;
    r[1] = y0;
    r[2] = x1;
    r[3] = y1;
}

void MoveRect(int64_t r[4], int64_t dx, int64_t dy) { SetRect(r, r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy); }

void IntersectRect(int64_t r[4], const int64_t with[4]) {
    SetRect(r, std::max(r[0], with[0]), std::max(r[1], with[1]), std::min(r[2], with[2]), std::min(r[3], with[3]));
}

bool IsEmptyRect(const int64_t r[4]) { return r[0] > r[2] || r[1] > r[3]; }

void LayerBox(const LayerObject* o, int64_t box[4]) { SetRect(box, o->x, o->y, o->x + o->width - 1, o->y + o->height - 1); }

bool IsSizeless(const LayerObject* o) { return o->width <= 0 || o->height <= 0; }

bool HasMaskPath(const LayerObject* o) { return o->maskPath && o->maskPath[0] != '\0'; }

// Whether the compositor draws the layer at all: visible, not transparent, not wholly hidden by
// its rule, not drawn by the graphics card.
bool IsDrawn(const LayerObject* o) {
    return o->visible && ClampOpacity(o->opacity) != 0 && !(HasMaskPath(o) && o->ruleThreshold == 0) && !o->onGpu;
}

// A leaf whose pixels replace everything below it inside `work`. Groups never occlude: their
// buffers are composed with alpha, and in flattened composition they are not drawn themselves.
bool Occludes(const TreeNode* child, const int64_t work[4]) {
    const LayerObject* o = LayerOf(child);
    if (child->isGroup || !o || !o->pixels || !IsDrawn(o)) return false;
    if (o->visible != 1 || o->blendMode != 0 || o->opacity != 256 || o->hasAlpha) return false;
    if (HasMaskPath(o) && o->ruleThreshold < 256) return false;
    int64_t box[4];
    LayerBox(o, box);
    return box[0] <= work[0] && box[1] <= work[1] && box[2] >= work[2] && box[3] >= work[3];
}

// The node of the rule layer that the layer's mask path names, null for none; -1 in *error when
// the path does not normalise (the normaliser reported it).
TreeNode* FindRuleNode(const LayerObject* o, int* error) {
    char path[OBJECT_PATH_SIZE];
    if (NormalizeObjectPath(path, o->maskPath, g_layerBasePath, 0) < 0) {
        *error = -1;
        return nullptr;
    }
    return FindLayerByPath(g_layerTreeRoot, path, 0);
}

// Clips the child's box against the work rectangle (node coordinates) and moves the copy by the
// offset of the node in the destination.
bool ClipChild(const LayerObject* o, const int64_t work[4], int64_t offsetX, int64_t offsetY, BlitRects* b) {
    *b = {};
    b->srcX = o->x;
    b->srcY = o->y;
    b->srcWidth = o->width;
    b->srcHeight = o->height;
    b->clipX = work[0];
    b->clipY = work[1];
    b->clipWidth = static_cast<int32_t>(work[2] - work[0] + 1);
    b->clipHeight = static_cast<int32_t>(work[3] - work[1] + 1);
    ClipBlitRects(b);
    if (b->width < 1 || b->height < 1) return false;
    b->dstX = static_cast<int32_t>(b->dstX + offsetX);
    b->dstY = static_cast<int32_t>(b->dstY + offsetY);
    return true;
}

// Draws one child (a leaf, or a group from its buffer) into the destination. 0, or -1 after a
// reported error.
int DrawChild(const TreeNode* child, LayerObject* dest, const BlitRects& rects) {
    LayerObject* o = LayerOf(child);
    const TreeNode* maskNode = nullptr;
    if (HasMaskPath(o)) {
        int error = 0;
        maskNode = FindRuleNode(o, &error);
        if (error) return -1;
    }
    if (!o->pixels) return 0;
    // A rule layer without pixels counts as no rule.
    const LayerObject* mask = LayerOf(maskNode);
    bool masked = mask && mask->pixels && o->ruleThreshold < 256;
    if (masked) {
        if (mask->width != o->width || mask->height != o->height) {
            ReportErrorAtF(ERR_RULE_SIZE_MISMATCH, 1, child->name, o->width, o->height, maskNode->name, mask->width,
                           mask->height);
            return -1;
        }
        BuildRuleWeights(o->ruleThreshold, o->ruleSoftness, ClampOpacity(o->opacity));
    }
    BlendTarget target{dest->pixels, dest->width};
    BlendLayer layer{o->pixels, o->width, o->blendMode, o->opacity, o->ruleThreshold, o->ruleSoftness};
    if (o->hasAlpha) {
        if (masked) {
            DispatchMaskAlphaBlendJob(target, layer, mask->pixels, rects);
        } else {
            DispatchAlphaBlendJob(target, layer, rects);
        }
    } else if (masked) {
        DispatchMaskBlendJob(target, layer, mask->pixels, rects);
    } else {
        DispatchBlendJob(target, layer, rects);
    }
    return 0;
}

// Widens the area to take in the part; the first part (*any still false) becomes the area.
void GrowArea(int64_t area[4], const int64_t part[4], bool* any) {
    if (*any) {
        SetRect(area, std::min(area[0], part[0]), std::min(area[1], part[1]), std::max(area[2], part[2]),
                std::max(area[3], part[3]));
    } else {
        std::copy_n(part, 4, area);
        *any = true;
    }
}

// The area a node draws in, in its own coordinates: its box; for a size-less group, which does
// not clip its children, the bounding box of what lies below it. False when that is nothing.
bool DrawnArea(const TreeNode* node, int64_t area[4]) {
    const LayerObject* o = LayerOf(node);
    if (!node->isGroup || !IsSizeless(o)) {
        SetRect(area, 0, 0, o->width - 1, o->height - 1);
        return !IsEmptyRect(area);
    }
    bool any = false;
    for (const TreeNode* child = node->firstChild; child; child = child->nextSibling) {
        const LayerObject* c = LayerOf(child);
        int64_t part[4];
        if (!c || !DrawnArea(child, part)) continue;
        MoveRect(part, c->x, c->y);
        GrowArea(area, part, &any);
    }
    return any;
}

// Merges the box of every drawn leaf below the node, however deep, into the node's dirty rectangle,
// and into each group on the way into that group's. A moved group moves all of them, so every
// one must be redrawn where it was and where it is: the group's own rectangle may be stale.
// `area` gets their bounding box in the node's coordinates, clipped to the node when it has a
// size (its children draw nowhere else); false when nothing below is drawn.
bool MarkDrawnLeaves(TreeNode* node, int64_t area[4]) {
    LayerObject* o = LayerOf(node);
    bool any = false;
    for (TreeNode* child = node->firstChild; child; child = child->nextSibling) {
        const LayerObject* c = LayerOf(child);
        if (!c) continue;
        int64_t box[4];
        if (child->isGroup) {
            if (!MarkDrawnLeaves(child, box)) continue;
            MoveRect(box, c->x, c->y);
        } else {
            LayerBox(c, box);
            if (!IsDrawn(c) || IsEmptyRect(box)) continue;
        }
        if (UnionDirtyRect(box, o, IsSizeless(o)) == 0) GrowArea(area, box, &any);
    }
    return any;
}

}  // namespace

int UnionDirtyRect(int64_t rect[4], LayerObject* object, int noClip) {
    if (!noClip) {
        if (rect[0] >= object->width || rect[1] >= object->height || rect[2] < 0 || rect[3] < 0) {
            SetRect(rect, OUTSIDE_RECT, OUTSIDE_RECT, OUTSIDE_RECT, OUTSIDE_RECT);
            return -1;
        }
        SetRect(rect, std::max<int64_t>(rect[0], 0), std::max<int64_t>(rect[1], 0),
                std::min<int64_t>(rect[2], object->width - 1), std::min<int64_t>(rect[3], object->height - 1));
    }
    object->needsCompose = 1;
    if (object->dirtyCount == 0 || !object->hasDirtyRect) {
        std::copy_n(rect, 4, object->dirtyRect);
        object->hasDirtyRect = 1;
        object->dirtyCount += 1;
    } else {
        int64_t* d = object->dirtyRect;
        SetRect(d, std::min(d[0], rect[0]), std::min(d[1], rect[1]), std::max(d[2], rect[2]), std::max(d[3], rect[3]));
    }
    return 0;
}

int InvalidateToRoot(TreeNode* node) {
    LayerObject* o = LayerOf(node);
    if (!o) return -1;
    int64_t rect[4];
    if (!DrawnArea(node, rect)) return 0;
    for (TreeNode* below = node; below->parent; below = below->parent) {
        LayerObject* b = LayerOf(below);
        MoveRect(rect, b ? b->x : 0, b ? b->y : 0);
        LayerObject* p = LayerOf(below->parent);
        // Once outside an ancestor the area is outside all further ones: nothing more is marked.
        if (p && UnionDirtyRect(rect, p, IsSizeless(p)) != 0) break;
    }
    return 0;
}

int PropagateDirtyRect(TreeNode* node) {
    LayerObject* o = LayerOf(node);
    if (!o) return -1;
    InvalidateVisibleChildren(node);
    int64_t rect[4];
    std::copy_n(o->dirtyRect, 4, rect);
    for (TreeNode* n = node; n; n = n->parent) {
        LayerObject* l = LayerOf(n);
        if (!l) continue;
        if (UnionDirtyRect(rect, l, IsSizeless(l)) != 0) break;
        MoveRect(rect, l->x, l->y);
    }
    return 0;
}

void InvalidateVisibleChildren(TreeNode* node) {
    int64_t area[4];
    if (LayerOf(node)) MarkDrawnLeaves(node, area);
}

void AccumulatePresentRect(LayerObject* o) {
    int64_t* p = o->presentRect;
    const int64_t* d = o->dirtyRect;
    SetRect(p, std::min(p[0], d[0]), std::min(p[1], d[1]), std::max(p[2], d[2]), std::max(p[3], d[3]));
    if (o->fullRedraw) {
        o->fullRedraw = 0;
        SetRect(p, 0, 0, o->width - 1, o->height - 1);
    }
}

int CompositeLayerTree(TreeNode* node, LayerObject* target, int depth, int64_t offsetX, int64_t offsetY,
                       const int64_t rect[4]) {
    LayerObject* g = LayerOf(node);
    if (!g) return 0;
    bool flattened = target != nullptr;
    if (flattened && (!target->pixels || IsSizeless(target))) return 0;
    bool zeroSize = flattened && IsSizeless(g);
    if (!zeroSize && !g->pixels) return 0;
    // Group buffers are composed with alpha: their zero fill is real transparency.
    g->hasAlpha = 1;
    if (!zeroSize && !(flattened && depth > 0) && !g->hasDirtyRect) return 0;

    // The work rectangle, in the node's coordinates. A nested group of a flattened composition
    // works on the part of its parent's work that it covers (rect), not on its own dirty
    // rectangle, which may be stale: what changed inside it has reached the target's already.
    // So the work always lies inside the target's dirty rectangle.
    int64_t work[4];
    if (flattened && depth > 0) {
        std::copy_n(rect, 4, work);
    } else {
        std::copy_n(g->dirtyRect, 4, work);
        IntersectRect(work, rect);
    }
    if (!zeroSize) {
        int64_t bounds[4];
        SetRect(bounds, 0, 0, g->width - 1, g->height - 1);
        IntersectRect(work, bounds);
        std::copy_n(work, 4, g->dirtyRect);
    }
    AccumulatePresentRect(g);
    if (IsEmptyRect(work)) return 0;

    TreeNode* start = nullptr;
    for (TreeNode* child = node->lastChild; child && !start; child = child->prevSibling) {
        if (Occludes(child, work)) start = child;
    }
    if (!start) {
        if (!flattened || depth == 0) {
            size_t bytes = 4 * static_cast<size_t>(work[2] - work[0] + 1);
            for (int64_t y = work[1]; y <= work[3]; ++y) {
                g_pixelOps.zero(g->pixels + 4 * (y * g->width + work[0]), bytes);
            }
        }
        start = node->firstChild;
    }

    LayerObject* dest = flattened ? target : g;
    for (TreeNode* child = start; child; child = child->nextSibling) {
        LayerObject* c = LayerOf(child);
        if (!c) continue;
        if (child->isGroup) {
            int64_t r[4];
            if (flattened) {
                // A size-less group passes its parent's work on; its children are clipped by it.
                std::copy_n(work, 4, r);
                if (!IsSizeless(c)) {
                    int64_t box[4];
                    LayerBox(c, box);
                    IntersectRect(r, box);
                    if (IsEmptyRect(r)) continue;
                }
                MoveRect(r, -c->x, -c->y);
            } else {
                SetRect(r, 0, 0, c->width - 1, c->height - 1);
            }
            CompositeLayerTree(child, target, depth + 1, offsetX + c->x, offsetY + c->y, r);
            if (flattened) continue;
        }
        if (!IsDrawn(c)) continue;
        if (c->x > work[2] || c->y > work[3] || c->x + c->width <= work[0] || c->y + c->height <= work[1]) continue;
        BlitRects rects;
        if (!ClipChild(c, work, flattened ? offsetX : 0, flattened ? offsetY : 0, &rects)) continue;
        if (DrawChild(child, dest, rects) != 0) return -1;
    }
    return 0;
}

int ComposeLayerNow(TreeNode* node) {
    LayerObject* o = LayerOf(node);
    if (!o) return 0;
    int64_t rect[4];
    SetRect(rect, 0, 0, o->width - 1, o->height - 1);
    return CompositeLayerTree(node, nullptr, 0, 0, 0, rect);
}

int ComposeWindowRoot(TreeNode* root) {
    LayerObject* o = LayerOf(root);
    if (!o || !o->needsCompose) return 0;
    int64_t rect[4];
    SetRect(rect, 0, 0, o->width - 1, o->height - 1);
    return CompositeLayerTree(root, o, 0, 0, 0, rect) != 0 ? -1 : 0;
}

void ResetLayerDirtyState(LayerObject* o) {
    if (!o) return;
    o->prevDirtyCount = o->dirtyCount;
    o->dirtyCount = 0;
    o->needsCompose = 0;
    o->hasDirtyRect = 0;
    SetRect(o->presentRect, EMPTY_RECT_LOW, EMPTY_RECT_LOW, EMPTY_RECT_HIGH, EMPTY_RECT_HIGH);
}

void ResetDirtyRects(TreeNode* node) {
    for (; node; node = node->nextSibling) {
        ResetLayerDirtyState(LayerOf(node));
        if (node->isGroup) ResetDirtyRects(node->firstChild);
    }
}
