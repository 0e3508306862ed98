// The object trees. Every named object that scripts create (layers, script threads, sounds,
// menus) is a node of one of four trees; scripts name nodes by "/"-joined paths relative to the
// tree's base path, or absolute from the root with a leading ":".
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuItem;

struct TreeNode {
    TreeNode* firstChild;
    TreeNode* lastChild;
    TreeNode* prevSibling;
    TreeNode* nextSibling;
    TreeNode* parent;     // null for a root, and for a node that is not linked
    char* name;           // own allocation of nameLength + 1 bytes, Shift-JIS
    uint32_t nameLength;
    uint32_t nameHash;    // bit 31 set for a group
    uint32_t childCount;
    uint32_t childChanges;  // counts every link and unlink of a child, so a walk sees the list change
    int64_t orderKey;     // ascending among siblings
    uint8_t isGroup;
    void* payload;        // LayerObject, ScriptThread, the sound object or MenuItem
};

constexpr size_t OBJECT_PATH_SIZE = 256;  // object paths hold at most 255 bytes
constexpr uint32_t GROUP_HASH_BIT = 0x80000000u;

extern TreeNode* g_layerTreeRoot;
extern TreeNode* g_threadTreeRoot;
extern TreeNode* g_soundTreeRoot;
extern TreeNode* g_menuTreeRoot;
extern char g_layerBasePath[OBJECT_PATH_SIZE];
extern char g_threadBasePath[OBJECT_PATH_SIZE];
extern char g_soundBasePath[OBJECT_PATH_SIZE];
extern char g_menuBasePath[OBJECT_PATH_SIZE];
// 1 for ".", "/" and ":": a name without any of them takes the fast path of NormalizeObjectPath.
extern const uint8_t g_pathSpecialChars[256];

// A zero-filled block from the heap, null when the heap fails.
void* AllocZeroed(size_t size);

// Adler-32 started at 0 over the name, masked to 31 bits; bit 31 added for a group.
uint32_t HashObjectName(const char* name, size_t length, bool group);

// Writes the normalised path of `name` relative to `base` into out (OBJECT_PATH_SIZE bytes).
// Returns 1 for a group path (it ended in "/"), 0 for a leaf path, -1 after a report (a space
// without allowSpaces, or a result longer than 255 bytes).
int NormalizeObjectPath(char* out, const char* name, const char* base, int allowSpaces);

enum class NodeKind { LEAF, GROUP, ANY };
// The first child of parent with the name and kind, comparing the hash before the bytes.
TreeNode* FindChildNode(const TreeNode* parent, const char* name, size_t length, NodeKind kind);
TreeNode* FindGroupChild(const TreeNode* parent, const char* name, size_t length);

// The group that holds the last segment of a normalised path, walking each "/"-terminated segment
// as a group from root; null after a report of the missing segment (null alone when not `report`).
TreeNode* ResolveGroupPath(const char* path, TreeNode* root, bool report = true);

// Creates a node for a normalised path under the group the path names (reports on failure and
// returns null): a group node when `group`, a leaf otherwise. The caller attaches the payload.
TreeNode* CreateNamedNode(TreeNode* root, const char* path, bool group, int64_t orderKey);

void InsertChildOrdered(TreeNode* parent, TreeNode* node, int64_t orderKey);
// Removes node from its parent's children and clears its own links; a null or unlinked node is
// left alone.
void UnlinkTreeNode(TreeNode* node);
// Moves a node to a new order key under the same parent (after the siblings of an equal key);
// 1, or 0 for a null or unlinked node.
int ReinsertNodeByOrder(TreeNode* node, int64_t orderKey);
// Gives a the key of b and then b the former key of a; 1, or 0 when either is null.
int SwapNodeOrder(TreeNode* a, TreeNode* b);
// The n-th child counted from 1 (n below 2 gives the first); null when there are fewer.
TreeNode* NthChild(const TreeNode* node, uint32_t n);

MenuItem* AllocMenuItem(TreeNode* node, const char* text);
// Frees a MenuItem payload with its text (null does nothing).
void ReleaseMenuItem(void* payload);

// Frees a node with its children, giving each payload to releasePayload.
void FreeNodeTree(TreeNode* node, void (*releasePayload)(void*));

// The payloads of the script-thread tree belong to the script folder, which fills this at
// start-up (InitScheduler): `build` gives a new tree's root its built-in nodes and payloads,
// `release` frees one payload. Until then the tree stays bare and payloads are freed whole.
struct ThreadTreePayloads {
    void (*build)(TreeNode* root);
    void (*release)(void* payload);
};
extern ThreadTreePayloads g_threadTreePayloads;

// Builds the thread, sound and menu trees at start-up; DestroySystemTrees frees them with their
// payloads. The layer tree, whose payloads are layer objects, is the layer module's.
void BuildSystemTrees();
void DestroySystemTrees();
