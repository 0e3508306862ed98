/*
 * Keeps named object trees for threads, sounds and menus in global roots, each with its own base
 * path. Every node holds its children in a doubly linked list kept in ascending orderKey order,
 * with a hash of its name in which the top bit marks a group. A slash path is normalized against a
 * base, its parent group is resolved segment by segment, and the leaf is inserted by key.
 * BuildSystemTrees must run before lookups in these trees, and DestroySystemTrees frees each tree
 * with the payload releaser that fits it.
 */
#include "core/tree.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/menu_item.h"
#include "core/sjis.h"

TreeNode* g_layerTreeRoot = nullptr;
TreeNode* g_threadTreeRoot = nullptr;
TreeNode* g_soundTreeRoot = nullptr;
TreeNode* g_menuTreeRoot = nullptr;
char g_layerBasePath[OBJECT_PATH_SIZE];
char g_threadBasePath[OBJECT_PATH_SIZE];
char g_soundBasePath[OBJECT_PATH_SIZE];
char g_menuBasePath[OBJECT_PATH_SIZE];

// The thread tree has no build step until one is set here, and its node payloads are released with
// free.
ThreadTreePayloads g_threadTreePayloads = {nullptr, std::free};

// Only names holding one of these characters take the full normalization path; all others are
// simply joined to the base.
const uint8_t g_pathSpecialChars[256] = {
    // "." (0x2E), "/" (0x2F) and ":" (0x3A)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
};

namespace {

// Index just past the character that starts at text[i].
size_t NextChar(const char* text, size_t i, size_t length) {
    size_t step = IsSjisLead(static_cast<uint8_t>(text[i])) ? 2 : 1;
    // The step is clamped to `length`, so a lead byte in the last position counts as a single
    // byte.
    return i + step > length ? length : i + step;
}

// Start of the last character-boundary "/" at or before `end` (exclusive), or npos.
size_t LastSlashBefore(const std::string& text, size_t end) {
    size_t found = std::string::npos;
    // The scan steps forward by whole characters, so only a "/" at a character boundary counts,
    // and the last one found wins.
    for (size_t i = 0; i < end; i = NextChar(text.data(), i, end)) {
        if (text[i] == '/') found = i;
    }
    return found;
}

int RefuseLongPath(const char* name) {
    ReportErrorAtF(ERR_PATH_TOO_LONG, 1, name);
    return -1;
}

TreeNode* NewRoot() {
    auto* root = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    if (!root) ReportError(ERR_OUT_OF_MEMORY, 1);
    return root;
}

}  // namespace

// A size of zero is raised to 1 so that calloc still returns a block; otherwise a null result
// would be read as out of memory.
void* AllocZeroed(size_t size) { return std::calloc(1, size == 0 ? 1 : size); }

uint32_t HashObjectName(const char* name, size_t length, bool group) {
    uLong sum = adler32(0L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length));
    // The top bit is cleared so that it can carry only the group flag. A group and a non-group
    // with the same name therefore hash differently.
    uint32_t hash = static_cast<uint32_t>(sum) & 0x7FFFFFFFu;
    return group ? hash | GROUP_HASH_BIT : hash;
}

// Returns -1 after a reported error, 1 when the normalized path ended in "/" (a group), and 0
// otherwise, including for an empty result.
int NormalizeObjectPath(char* out, const char* name, const char* base, int allowSpaces) {
    const size_t nameLength = std::strlen(name);
    const size_t baseLength = std::strlen(base);
    bool special = false;
    for (size_t i = 0; i < nameLength && !special; ++i) special = g_pathSpecialChars[static_cast<uint8_t>(name[i])];

    if (!special) {
        size_t total = baseLength == 0 ? nameLength : baseLength + 1 + nameLength;
        // The joined length must stay below OBJECT_PATH_SIZE to leave room for the NUL. For
        // example, base "S0" and name "a" give "S0/a", which needs 4 bytes plus the terminator.
        if (total >= OBJECT_PATH_SIZE) return RefuseLongPath(name);
        if (baseLength == 0) {
            std::memcpy(out, name, nameLength + 1);
        } else {
            std::memcpy(out, base, baseLength);
            out[baseLength] = '/';
            std::memcpy(out + baseLength + 1, name, nameLength + 1);
        }
        return 0;
    }

    std::string joined;
    // A leading ":" makes the name absolute: the base is ignored and one "/" after the colon is
    // dropped, so ":/a/b" becomes "a/b". A leading "/" alone is dropped and the name is still
    // joined to the base.
    if (name[0] == ':') {
        joined.assign(name + (name[1] == '/' ? 2 : 1));
    } else {
        joined.assign(base);
        if (baseLength != 0) joined.push_back('/');
        joined.append(name[0] == '/' ? name + 1 : name);
    }

    std::string result;
    const size_t n = joined.size();
    size_t i = 0;
    while (i < n) {
        // A "/" met here is one that no segment took, so repeated slashes survive: "a//b" stays
        // "a//b".
        if (joined[i] == '/') {
            result.push_back('/');
            ++i;
            continue;
        }
        size_t start = i;
        while (i < n && joined[i] != '/') {
            if (joined[i] == ' ' && !allowSpaces) {
                // The error names the whole joined path, not just the segment that holds the
                // space.
                ReportErrorAtF(ERR_PATH_HAS_SPACE, 1, joined);
                return -1;
            }
            i = NextChar(joined.data(), i, n);
        }
        // The segment keeps its own "/", so only "./" and "../" followed by a slash are treated
        // specially. A final "." or ".." with no slash after it is kept as written.
        if (i < n) ++i;  // the segment takes its "/"
        std::string_view segment(joined.data() + start, i - start);
        if (segment == "./") continue;
        if (segment == "../") {
            // Drops the previous segment. For "a/b/", trailing slashes are stripped to "a/b", the
            // cut is made at the slash in position 1, and one "/" is re-added, giving "a/". For
            // "a/", nothing is left, and the result stays empty.
            size_t end = result.size();
            while (end > 0 && result[end - 1] == '/') --end;
            size_t slash = LastSlashBefore(result, end);
            end = slash == std::string::npos ? 0 : slash;
            while (end > 0 && result[end - 1] == '/') --end;
            result.resize(end);
            if (!result.empty()) result.push_back('/');
            continue;
        }
        result.append(segment);
    }

    int isGroup = 0;
    // A trailing "/" marks a group path; it is removed before the result is stored.
    if (!result.empty() && result.back() == '/') {
        result.pop_back();
        isGroup = 1;
    }
    // The length is checked again because "./" and "../" may have shortened the path or a ":" may
    // have discarded the base.
    if (result.size() >= OBJECT_PATH_SIZE) return RefuseLongPath(name);
    std::memcpy(out, result.c_str(), result.size() + 1);
    return result.empty() ? 0 : isGroup;
}

TreeNode* FindChildNode(const TreeNode* parent, const char* name, size_t length, NodeKind kind) {
    if (!parent) return nullptr;
    uint32_t hash = HashObjectName(name, length, kind == NodeKind::GROUP);
    // With ANY, the group bit is masked off, so a group or a plain node matches. Other kinds
    // compare the full hash, so the group flag must agree.
    uint32_t mask = kind == NodeKind::ANY ? 0x7FFFFFFFu : 0xFFFFFFFFu;
    for (TreeNode* child = parent->firstChild; child; child = child->nextSibling) {
        // The cheap hash comparison comes first; the length and byte comparison then rules out
        // collisions.
        if ((child->nameHash & mask) == (hash & mask) && child->nameLength == length &&
            std::memcmp(child->name, name, length) == 0) {
            return child;
        }
    }
    return nullptr;
}

TreeNode* FindGroupChild(const TreeNode* parent, const char* name, size_t length) {
    return FindChildNode(parent, name, length, NodeKind::GROUP);
}

TreeNode* ResolveGroupPath(const char* path, TreeNode* root, bool report) {
    TreeNode* group = root;
    const size_t n = std::strlen(path);
    size_t segmentStart = 0;
    // Only segments that end in "/" are resolved; the text after the last "/" is the leaf and is
    // left for the caller. For example, "a/b/c" resolves group "a", then group "b", and returns
    // "b", while a path with no "/" returns `root`.
    for (size_t i = 0; i < n; i = NextChar(path, i, n)) {
        if (path[i] != '/') continue;
        TreeNode* found = FindGroupChild(group, path + segmentStart, i - segmentStart);
        if (!found && !report) return nullptr;
        if (!found) {
            char segment[OBJECT_PATH_SIZE];
            // The path is not terminated at the end of the segment, so the segment is copied into
            // a bounded buffer before it is reported.
            SjisCopyBounded(segment, sizeof segment, path + segmentStart, i - segmentStart);
            ReportErrorAtF(ERR_PATH_GROUP_MISSING, 1, segment);
            return nullptr;
        }
        group = found;
        segmentStart = i + 1;
    }
    return group;
}

TreeNode* CreateNamedNode(TreeNode* root, const char* path, bool group, int64_t orderKey) {
    if (!path) {
        ReportError(ERR_INTERNAL_NULL_PATH, 1);
        return nullptr;
    }
    TreeNode* parent = ResolveGroupPath(path, root);
    if (!parent) return nullptr;
    const size_t n = std::strlen(path);
    size_t nameStart = 0;
    // The leaf name begins after the last "/" found at a character boundary.
    for (size_t i = 0; i < n; i = NextChar(path, i, n)) {
        if (path[i] == '/') nameStart = i + 1;
    }
    size_t nameLength = n - nameStart;
    auto* node = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    char* name = node ? static_cast<char*>(AllocZeroed(nameLength + 1)) : nullptr;
    if (!node || !name) {
        // `node` may be null here; free ignores a null pointer.
        std::free(node);
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    std::memcpy(name, path + nameStart, nameLength);
    node->name = name;
    node->nameLength = static_cast<uint32_t>(nameLength);
    node->nameHash = HashObjectName(name, nameLength, group);
    node->isGroup = group ? 1 : 0;
    InsertChildOrdered(parent, node, orderKey);
    return node;
}

void InsertChildOrdered(TreeNode* parent, TreeNode* node, int64_t orderKey) {
    node->orderKey = orderKey;
    node->parent = parent;
    TreeNode* after = parent->firstChild;
    while (after && !(orderKey < after->orderKey)) after = after->nextSibling;
    if (after) {
        node->nextSibling = after;
        node->prevSibling = after->prevSibling;
        if (after->prevSibling) {
            after->prevSibling->nextSibling = node;
        } else {
            parent->firstChild = node;
        }
        after->prevSibling = node;
    } else {
        node->prevSibling = parent->lastChild;
        node->nextSibling = nullptr;
        if (parent->lastChild) {
            parent->lastChild->nextSibling = node;
        } else {
            parent->firstChild = node;
        }
        parent->lastChild = node;
    }
    ++parent->childCount;
    // childChanges is raised on every insertion and every unlink, so it records any change to the
    // child list.
    ++parent->childChanges;
}

// Detaches the node but neither frees it nor touches its payload or children. A root or a node
// already detached is left as it is.
void UnlinkTreeNode(TreeNode* node) {
    if (!node || !node->parent) return;
    TreeNode* parent = node->parent;
    if (node->prevSibling) {
        node->prevSibling->nextSibling = node->nextSibling;
    } else {
        parent->firstChild = node->nextSibling;
    }
    if (node->nextSibling) {
        node->nextSibling->prevSibling = node->prevSibling;
    } else {
        parent->lastChild = node->prevSibling;
    }
    --parent->childCount;
    ++parent->childChanges;
    node->parent = nullptr;
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
}

int ReinsertNodeByOrder(TreeNode* node, int64_t orderKey) {
    // Returns 0 when the node has no parent, because there is no list to reinsert it into.
    if (!node || !node->parent) return 0;
    TreeNode* parent = node->parent;
    UnlinkTreeNode(node);
    InsertChildOrdered(parent, node, orderKey);
    return 1;
}

int SwapNodeOrder(TreeNode* a, TreeNode* b) {
    if (!a || !b) return 0;
    const int64_t keyA = a->orderKey;
    // Each node is reinserted under the other's key. With a at key 1 and b at key 3, a moves after
    // b, then b moves to key 1.
    ReinsertNodeByOrder(a, b->orderKey);
    ReinsertNodeByOrder(b, keyA);
    return 1;
}

// Frees the subtree in post-order, saving each sibling link before its node is freed. The node is
// not unlinked from its parent, so it must be a root or already detached. releasePayload is called
// even for a null payload.
void FreeNodeTree(TreeNode* node, void (*releasePayload)(void*)) {
    if (!node) return;
    TreeNode* child = node->firstChild;
    while (child) {
        TreeNode* next = child->nextSibling;
        FreeNodeTree(child, releasePayload);
        child = next;
    }
    releasePayload(node->payload);
    std::free(node->name);
    std::free(node);
}

TreeNode* NthChild(const TreeNode* node, uint32_t n) {
    TreeNode* child = node->firstChild;
    // Counts from 1: an n of 0 or 1 gives the first child, and a position past the end gives null.
    for (uint32_t k = 2; k <= n && child; ++k) child = child->nextSibling;
    return child;
}

void ReleaseMenuItem(void* payload) {
    auto* item = static_cast<MenuItem*>(payload);
    if (!item) return;
    std::free(item->text);
    std::free(item);
}

// A null node gives null, so a failed CreateNamedNode can be passed straight in. An existing
// payload is replaced.
MenuItem* AllocMenuItem(TreeNode* node, const char* text) {
    if (!node) return nullptr;
    auto* item = static_cast<MenuItem*>(AllocZeroed(sizeof(MenuItem)));
    char* buffer = item ? static_cast<char*>(AllocZeroed(MENU_TEXT_SIZE)) : nullptr;
    if (!item || !buffer) {
        std::free(item);
        ReportError(ERR_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    // The text is cut to MENU_TEXT_SIZE - 1 bytes without splitting a double-byte character.
    SjisCopyBounded(buffer, MENU_TEXT_SIZE, text, std::strlen(text));
    item->text = buffer;
    item->visible = 1;
    item->enabled = 256;
    node->payload = item;
    return item;
}

void BuildSystemTrees() {
    // Script threads.
    g_threadTreeRoot = NewRoot();
    g_threadBasePath[0] = '\0';
    if (g_threadTreeRoot && g_threadTreePayloads.build) g_threadTreePayloads.build(g_threadTreeRoot);

    // Sounds. The sound objects of the root and of "S0" come with the sound thread.
    g_soundTreeRoot = NewRoot();
    std::strcpy(g_soundBasePath, "S0");
    // The sound tree starts with group "S0" at order key 1.
    if (g_soundTreeRoot) CreateNamedNode(g_soundTreeRoot, "S0", true, 1);

    // Menus.
    g_menuTreeRoot = NewRoot();
    std::strcpy(g_menuBasePath, "M0");
    if (g_menuTreeRoot) {
        // The menu root gets a zeroed item without a text buffer, which ReleaseMenuItem accepts.
        if (MenuItem* rootItem = static_cast<MenuItem*>(AllocZeroed(sizeof(MenuItem)))) g_menuTreeRoot->payload = rootItem;
        AllocMenuItem(CreateNamedNode(g_menuTreeRoot, "M0", true, 0), "M0");
    }
}

void DestroySystemTrees() {
    // Each tree is freed with the releaser matching how its payloads were allocated: plain free
    // for sounds and ReleaseMenuItem for menus, which also frees the text buffer.
    FreeNodeTree(g_threadTreeRoot, g_threadTreePayloads.release);
    FreeNodeTree(g_soundTreeRoot, std::free);
    FreeNodeTree(g_menuTreeRoot, ReleaseMenuItem);
    g_threadTreeRoot = g_soundTreeRoot = g_menuTreeRoot = nullptr;
    g_threadBasePath[0] = g_soundBasePath[0] = g_menuBasePath[0] = '\0';
}
