// The native registry: one process-wide tree guarded by one lock. Handles are plain
// numbers looked up in a table, so a stale or foreign handle is refused rather than
// followed.
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Ownership runs downwards only: a parent shares ownership of its children, and the raw link back
// up avoids a cycle that would keep a dropped tree alive. A root's name stays empty; its printable
// name comes from RootName.
struct Node {
    std::string name;
    Node* parent = nullptr;  // not owned; null for a root and once deleted
    bool deleted = false;
    std::vector<std::shared_ptr<Node>> children;
    std::vector<std::pair<std::string, NativeRegistry::Value>> values;  // in order of first write
};

// The path is the full one from the root, spelled as the caller wrote it, so its case may differ
// from the node names. It serves fault matching and is the base for paths opened below this key.
struct OpenKey {
    std::shared_ptr<Node> node;  // counted, so that a deleted key's handle stays safe
    std::string path;
};

// seen counts the calls that matched so far, including those that were let through.
struct FaultState {
    NativeRegistry::Fault fault;
    int seen = 0;
};

// These equal the HKEY_ macros in the header, so a predefined handle cast to an integer is found
// directly in roots.
constexpr uintptr_t kClassesRoot = 0x80000000u;
constexpr uintptr_t kCurrentUser = 0x80000001u;
constexpr uintptr_t kLocalMachine = 0x80000002u;
constexpr uintptr_t kFirstHandle = 0x1000;

struct Registry {
    // Not recursive: the exported functions take it once and the helpers rely on it being held, so
    // an exported function must not call another one while holding it.
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Node>> roots;
    std::map<uintptr_t, OpenKey> handles;
    // ResetTree leaves this alone, so a handle kept from before a reset is refused instead of
    // naming a key opened later.
    uintptr_t nextHandle = kFirstHandle;
    std::vector<FaultState> faults;

    Registry() { ResetTree(); }
    // Replacing the three root nodes lets go of everything below them. The constructor needs no
    // lock because a function-local static is initialised by one thread; a later caller must hold
    // it.
    void ResetTree() {
        roots.clear();
        roots[kClassesRoot] = std::make_shared<Node>();
        roots[kCurrentUser] = std::make_shared<Node>();
        roots[kLocalMachine] = std::make_shared<Node>();
        handles.clear();
        faults.clear();
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char, which a byte above 127 can
        // be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The default case is right only because callers pass ids found in roots.
const char* RootName(uintptr_t root) {
    switch (root) {
    case kClassesRoot:
        return "HKCR";
    case kCurrentUser:
        return "HKCU";
    default:
        return "HKLM";
    }
}

// Splits a subkey path at its backslashes; an empty component is a malformed path.
bool SplitPath(const char* subKey, std::vector<std::string>* parts) {
    parts->clear();
    // No path means the key itself: success with no parts.
    if (subKey == nullptr || *subKey == '\0') return true;
    std::string part;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            // Refuses a leading, doubled or trailing backslash. "A\B" stores "A" at the backslash
            // and "B" at the terminating zero, while "A\" reaches the zero with nothing collected
            // and fails.
            if (part.empty()) return false;
            parts->push_back(part);
            part.clear();
            if (*p == '\0') return true;
        } else {
            part += *p;
        }
    }
}

std::shared_ptr<Node> Child(const Node& node, const std::string& name) {
    for (const auto& c : node.children)
        if (SameName(c->name, name)) return c;
    return nullptr;
}

// The pointer leads into the values vector, so use it before the next insertion or removal and
// while the lock is held.
NativeRegistry::Value* FindValue(Node& node, const std::string& name) {
    for (auto& v : node.values)
        if (SameName(v.first, name)) return &v.second;
    return nullptr;
}

// base is taken by value and grown: "HKCR" with the parts A and B becomes "HKCR\A\B".
std::string JoinPath(std::string base, const std::vector<std::string>& parts) {
    for (const std::string& p : parts) base += "\\" + p;
    return base;
}

// The key a handle stands for, or the error a call on it fails with.
LONG Resolve(Registry& r, HKEY key, OpenKey* out) {
    uintptr_t id = reinterpret_cast<uintptr_t>(key);
    auto root = r.roots.find(id);
    if (root != r.roots.end()) {
        *out = {root->second, RootName(id)};
        return ERROR_SUCCESS;
    }
    auto h = r.handles.find(id);
    if (h == r.handles.end()) return ERROR_INVALID_HANDLE;
    // A deleted key's handle stays in the table until it is closed, so its user gets this error
    // rather than ERROR_INVALID_HANDLE.
    if (h->second.node->deleted) return ERROR_KEY_DELETED;
    *out = h->second;
    return ERROR_SUCCESS;
}

// Returns the error of the first fault that fires, or ERROR_SUCCESS. Faults after that one do not
// count the call, so the order in which they were added matters when several match.
LONG Injected(Registry& r, NativeRegistry::Call call, const std::string& path, const char* valueName) {
    for (FaultState& f : r.faults) {
        const NativeRegistry::Fault& want = f.fault;
        if (want.call != NativeRegistry::Call::Any && want.call != call) continue;
        if (!want.path.empty() && !SameName(want.path, path)) continue;
        // A null valueName means the call concerns no value, so a fault tied to a value name
        // cannot match it.
        if (!want.anyValue && (valueName == nullptr || !SameName(want.valueName, valueName))) continue;
        // Counted only after all the filters pass. With nth = 2 the first match raises seen to 1
        // and goes through, the second fails, and the third goes through again.
        ++f.seen;
        if (want.nth == 0 || f.seen == want.nth) return want.error;
    }
    return ERROR_SUCCESS;
}

// Each call gives a new number even for a key that is already open, so every successful open needs
// its own close.
HKEY NewHandle(Registry& r, const std::shared_ptr<Node>& node, const std::string& path) {
    uintptr_t id = r.nextHandle++;
    r.handles[id] = {node, path};
    return reinterpret_cast<HKEY>(id);
}

// Finds (and with create, makes) the key at subKey below key.
LONG OpenOrCreate(HKEY key, LPCSTR subKey, bool create, NativeRegistry::Call call, PHKEY result, LPDWORD disposition) {
    // Must come first, since the result is cleared before any other check; later failures then
    // leave the caller with a null handle.
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey base;
    LONG err = Resolve(r, key, &base);
    if (err != ERROR_SUCCESS) return err;
    std::vector<std::string> parts;
    // The whole path is split before the walk, so a malformed one creates nothing, not even its
    // valid leading parts.
    if (!SplitPath(subKey, &parts)) return ERROR_BAD_PATHNAME;
    std::string path = JoinPath(base.path, parts);
    // Checked before the walk, so an injected failure leaves the tree unchanged and can also hit a
    // key that does not exist.
    err = Injected(r, call, path, nullptr);
    if (err != ERROR_SUCCESS) return err;
    std::shared_ptr<Node> node = base.node;
    // Stays so when every part exists, and also for an empty path, which opens the base key again
    // under a new handle.
    DWORD how = REG_OPENED_EXISTING_KEY;
    for (const std::string& part : parts) {
        std::shared_ptr<Node> next = Child(*node, part);
        // One missing part is enough to report a new key. Creating "A\B" where only A exists adds
        // B and returns REG_CREATED_NEW_KEY; the parts below a newly made node are necessarily
        // missing too.
        if (!next) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            next = std::make_shared<Node>();
            next->name = part;
            next->parent = node.get();
            node->children.push_back(next);
            how = REG_CREATED_NEW_KEY;
        }
        node = next;
    }
    if (disposition != nullptr) *disposition = how;
    *result = NewHandle(r, node, path);
    return ERROR_SUCCESS;
}

// Resolves a key for a value call and runs the fault check on it.
LONG ValueCall(Registry& r, HKEY key, NativeRegistry::Call call, LPCSTR name, OpenKey* out) {
    LONG err = Resolve(r, key, out);
    if (err != ERROR_SUCCESS) return err;
    // A null name stands for the default value, stored under the empty name, so faults see both
    // spellings as the same.
    return Injected(r, call, out->path, name == nullptr ? "" : name);
}

// The node at a full test path ("HKCR\\a\\b"), or null.
std::shared_ptr<Node> NodeAt(Registry& r, const std::string& path) {
    // Without a backslash find gives npos and substr takes the whole text, so "HKCR" alone names
    // the root and the splitting below is skipped.
    std::string rootName = path.substr(0, path.find('\\'));
    std::shared_ptr<Node> node;
    for (const auto& root : r.roots)
        if (SameName(rootName, RootName(root.first))) node = root.second;
    if (!node) return nullptr;
    std::vector<std::string> parts;
    size_t cut = path.find('\\');
    if (cut != std::string::npos && !SplitPath(path.c_str() + cut + 1, &parts)) return nullptr;
    for (const std::string& part : parts) {
        node = Child(*node, part);
        if (!node) return nullptr;
    }
    return node;
}

}  // namespace

// The unnamed parameters are ignored: class, options, access rights and security have no effect on
// the key or its handle.
extern "C" LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                                PHKEY result, LPDWORD disposition) {
    return OpenOrCreate(key, subKey, true, NativeRegistry::Call::CreateKey, result, disposition);
}

extern "C" LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return OpenOrCreate(key, subKey, true, NativeRegistry::Call::CreateKey, result, nullptr);
}

// Differs from creation only in that a missing part ends the walk with ERROR_FILE_NOT_FOUND. The
// requested access is ignored.
extern "C" LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    return OpenOrCreate(key, subKey, false, NativeRegistry::Call::OpenKey, result, nullptr);
}

extern "C" LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    return OpenOrCreate(key, subKey, false, NativeRegistry::Call::OpenKey, result, nullptr);
}

extern "C" LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey k;
    LONG err = ValueCall(r, key, NativeRegistry::Call::QueryValue, name, &k);
    if (err != ERROR_SUCCESS) return err;
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    const NativeRegistry::Value* v = FindValue(*k.node, name == nullptr ? "" : name);
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = v->type;
    if (dataSize == nullptr) return ERROR_SUCCESS;
    // Saved before *dataSize is overwritten with the real size, which the caller receives even
    // when the buffer is too small. A null data pointer therefore works as a size query.
    DWORD room = *dataSize;
    *dataSize = static_cast<DWORD>(v->data.size());
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < v->data.size()) return ERROR_MORE_DATA;
    std::copy(v->data.begin(), v->data.end(), data);
    return ERROR_SUCCESS;
}

extern "C" LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey k;
    LONG err = ValueCall(r, key, NativeRegistry::Call::SetValue, name, &k);
    if (err != ERROR_SUCCESS) return err;
    // Null data with size 0 is accepted and stores an empty value.
    if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
    std::string valueName = name == nullptr ? "" : name;
    NativeRegistry::Value value{type, std::vector<BYTE>(data, data + dataSize)};
    // An existing value is overwritten in place, so it keeps its position in the enumeration and
    // the spelling of its first write.
    NativeRegistry::Value* old = FindValue(*k.node, valueName);
    if (old != nullptr)
        *old = value;
    else
        k.node->values.emplace_back(valueName, value);
    return ERROR_SUCCESS;
}

extern "C" LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                              LPDWORD dataSize) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey k;
    LONG err = ValueCall(r, key, NativeRegistry::Call::EnumValue, nullptr, &k);
    if (err != ERROR_SUCCESS) return err;
    if (name == nullptr || nameChars == nullptr || (data != nullptr && dataSize == nullptr))
        return ERROR_INVALID_PARAMETER;
    if (index >= k.node->values.size()) return ERROR_NO_MORE_ITEMS;
    const auto& entry = k.node->values[index];
    // On input *nameChars counts the terminating zero, on output it does not: the name "ab" needs
    // 3 and reports 2.
    if (entry.first.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    const NativeRegistry::Value& v = entry.second;
    // Both sizes are tested before anything is copied, so a refused call leaves the name and data
    // buffers untouched. dataSize cannot be null here, as the parameter check refused data without
    // it.
    if (data != nullptr && *dataSize < v.data.size()) {
        *dataSize = static_cast<DWORD>(v.data.size());
        return ERROR_MORE_DATA;
    }
    std::copy(entry.first.begin(), entry.first.end(), name);
    name[entry.first.size()] = '\0';
    *nameChars = static_cast<DWORD>(entry.first.size());
    if (type != nullptr) *type = v.type;
    if (data != nullptr) std::copy(v.data.begin(), v.data.end(), data);
    if (dataSize != nullptr) *dataSize = static_cast<DWORD>(v.data.size());
    return ERROR_SUCCESS;
}

// The index is a position in the child list. Deleting a subkey moves the later ones down, so a
// caller that deletes while enumerating must ask for the same index again.
extern "C" LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameChars) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey k;
    LONG err = ValueCall(r, key, NativeRegistry::Call::EnumKey, nullptr, &k);
    if (err != ERROR_SUCCESS) return err;
    if (name == nullptr) return ERROR_INVALID_PARAMETER;
    if (index >= k.node->children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& child = k.node->children[index]->name;
    if (child.size() + 1 > nameChars) return ERROR_MORE_DATA;
    std::copy(child.begin(), child.end(), name);
    name[child.size()] = '\0';
    return ERROR_SUCCESS;
}

extern "C" LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey base;
    LONG err = Resolve(r, key, &base);
    if (err != ERROR_SUCCESS) return err;
    std::vector<std::string> parts;
    // Null is refused, but an empty string passes and names the key behind the handle itself.
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    if (!SplitPath(subKey, &parts)) return ERROR_BAD_PATHNAME;
    err = Injected(r, NativeRegistry::Call::DeleteKey, JoinPath(base.path, parts), nullptr);
    if (err != ERROR_SUCCESS) return err;
    std::shared_ptr<Node> node = base.node;
    for (const std::string& part : parts) {
        node = Child(*node, part);
        if (!node) return ERROR_FILE_NOT_FOUND;
    }
    if (node->parent == nullptr) return ERROR_ACCESS_DENIED;  // a root
    // Only leaves can go, so a tree must be deleted from the bottom up; this also keeps the raw
    // parent links of children valid.
    if (!node->children.empty()) return ERROR_ACCESS_DENIED;
    auto& siblings = node->parent->children;
    // The local node pointer keeps the object alive after the erase, so it can still be marked.
    // find succeeds because a node with a parent is in that parent's list.
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    node->parent = nullptr;
    // Tells Resolve to refuse handles that still hold this node; the last of them to close frees
    // it.
    node->deleted = true;
    return ERROR_SUCCESS;
}

extern "C" LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    OpenKey k;
    LONG err = ValueCall(r, key, NativeRegistry::Call::DeleteValue, name, &k);
    if (err != ERROR_SUCCESS) return err;
    auto& values = k.node->values;
    std::string valueName = name == nullptr ? "" : name;
    auto at = std::find_if(values.begin(), values.end(), [&](const auto& v) { return SameName(v.first, valueName); });
    if (at == values.end()) return ERROR_FILE_NOT_FOUND;
    // Later values move down one index and keep their order.
    values.erase(at);
    return ERROR_SUCCESS;
}

extern "C" LONG RegCloseKey(HKEY key) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    uintptr_t id = reinterpret_cast<uintptr_t>(key);
    // Closing a root succeeds without any effect, and before the fault check, so faults never see
    // it.
    if (r.roots.count(id) != 0) return ERROR_SUCCESS;
    auto h = r.handles.find(id);
    if (h == r.handles.end()) return ERROR_INVALID_HANDLE;
    // An injected failure leaves the handle open and counted. The deleted flag is not tested here,
    // because handles of deleted keys must still be closable.
    LONG err = Injected(r, NativeRegistry::Call::CloseKey, h->second.path, nullptr);
    if (err != ERROR_SUCCESS) return err;
    r.handles.erase(h);
    return ERROR_SUCCESS;
}

namespace NativeRegistry {

void Reset() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.ResetTree();
}

void AddFault(const Fault& fault) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    // The count starts at 0, so nth refers to calls made after this point.
    r.faults.push_back({fault, 0});
}

void ClearFaults() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.faults.clear();
}

bool KeyExists(const std::string& path) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    return NodeAt(r, path) != nullptr;
}

bool GetValue(const std::string& path, const std::string& name, Value* value) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::shared_ptr<Node> node = NodeAt(r, path);
    // A missing key and a missing value both end up as null here. The caller may pass a null value
    // to test for existence only.
    const Value* v = node ? FindValue(*node, name) : nullptr;
    if (v == nullptr) return false;
    if (value != nullptr) *value = *v;
    return true;
}

// A missing key gives the same empty list as a key without values; KeyExists tells them apart.
std::vector<std::string> ValueNames(const std::string& path) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> names;
    if (std::shared_ptr<Node> node = NodeAt(r, path))
        for (const auto& v : node->values) names.push_back(v.first);
    return names;
}

std::vector<std::string> SubkeyNames(const std::string& path) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> names;
    if (std::shared_ptr<Node> node = NodeAt(r, path))
        for (const auto& c : node->children) names.push_back(c->name);
    return names;
}

// Roots live in their own map and are not counted.
size_t OpenHandleCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.handles.size();
}

}  // namespace NativeRegistry
