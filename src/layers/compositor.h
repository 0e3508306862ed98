// The compositor's walk over the layer tree: dirty rectangles, which every change of a layer's
// pixels, size, place or visibility merges into the layer's ancestors, and the composition of a
// window's root layer (or of one group into its own buffer) from them. The row work goes to the
// compositing workers (compose/workers.h).
//
// Rectangles are x0, y0, x1, y1, inclusive, in the coordinates of the layer that holds them.
#pragma once

#include <cstdint>

struct LayerObject;
struct TreeNode;

// Marks the node's whole area dirty in every ancestor. 0, or -1 for a node without an object.
// The walk stops at the first ancestor that the area lies wholly outside of.
int InvalidateToRoot(TreeNode* node);
// Merges a rectangle into the object's dirty rectangle. Unless noClip, a rectangle wholly outside
// the layer becomes OUTSIDE_RECT on all four coordinates and -1 is returned with the layer
// untouched; one partly outside is clipped to the layer (in place).
int UnionDirtyRect(int64_t rect[4], LayerObject* object, int noClip);
// Merges the node's own dirty rectangle, with the boxes of the drawn leaves below it however deep,
// into itself and every ancestor: what a change of a group's place or size asks for. 0, or -1 for
// a null node or object.
int PropagateDirtyRect(TreeNode* node);
// Merges the boxes of the drawn leaves below the node, however deep, into it; each group below
// gets those below itself too.
void InvalidateVisibleChildren(TreeNode* node);
// Widens presentRect by dirtyRect; after a reallocation (fullRedraw) the whole layer.
void AccumulatePresentRect(LayerObject* object);

// Composes the subtree of node. With a target, flattened: every leaf is drawn straight into the
// target (the window's root layer object) and groups only offset their children. Without one, the
// subtree is composed into the node's own buffer, child groups into theirs first. rect limits the
// work, in the node's coordinates. 0, or -1 after a reported error.
int CompositeLayerTree(TreeNode* node, LayerObject* target, int depth, int64_t offsetX, int64_t offsetY,
                       const int64_t rect[4]);
// Composes a group's subtree into its own buffer now. 0 for a null node or object.
int ComposeLayerNow(TreeNode* node);
// A window's frame: composes its root layer when something in it changed. 0, or -1 on failure.
int ComposeWindowRoot(TreeNode* root);

// The frame-end reset of one object: prevDirtyCount := dirtyCount, then the frame's dirty state
// cleared and presentRect emptied. dirtyRect and fullRedraw are kept.
void ResetLayerDirtyState(LayerObject* object);
// The same for the node, every following sibling and all their descendants.
void ResetDirtyRects(TreeNode* node);
