/*
 * Nodes live in a map keyed by DEVINST, and the first node added becomes the root. Add links a
 * node into its parent's child list only when the parent is already present, so parents go in
 * before their children. DepthFirst walks from the root along those child lists with an explicit
 * stack. The property helpers build byte payloads in the registry value formats.
 */
#include "platform/DeviceTree.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {

namespace {
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

DeviceNode& DeviceTree::Add(DeviceNode node) {
    if (nodes_.empty()) {
        root_ = node.handle;
    }
    // A parent not yet added leaves the node out of every child list. The root is never listed as
    // a child.
    if (DeviceNode* parent = Find(node.parent); parent != nullptr && node.handle != root_) {
        parent->children.push_back(node.handle);
    }
    const DEVINST handle = node.handle;
    // The handle is copied out before the move empties node. The returned reference stays valid
    // across later Adds, because map elements do not move.
    return nodes_[handle] = std::move(node);
}

const DeviceNode* DeviceTree::Find(DEVINST handle) const {
    const auto it = nodes_.find(handle);
    return it == nodes_.end() ? nullptr : &it->second;
}

DeviceNode* DeviceTree::Find(DEVINST handle) {
    const auto it = nodes_.find(handle);
    return it == nodes_.end() ? nullptr : &it->second;
}

// A linear scan in handle order; the first node whose ID matches wins.
const DeviceNode* DeviceTree::FindById(std::string_view instanceId) const {
    for (const auto& [handle, node] : nodes_) {
        if (SameNoCase(node.instanceId, instanceId)) {
            return &node;
        }
    }
    return nullptr;
}

// Children are pushed in reverse so that the first child is popped first: for children [5, 7] the
// stack ends [..., 7, 5], and 5 with its whole subtree comes out before 7.
std::vector<const DeviceNode*> DeviceTree::DepthFirst() const {
    std::vector<const DeviceNode*> out;
    std::vector<DEVINST> stack;
    if (Find(root_) != nullptr) {
        stack.push_back(root_);
    }
    while (!stack.empty()) {
        const DeviceNode* node = Find(stack.back());
        stack.pop_back();
        // A child handle that names no present node is skipped.
        if (node == nullptr) {
            continue;
        }
        out.push_back(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    return out;
}

DeviceProperty TextProperty(std::string_view text) {
    // Text bytes plus one NUL: "ab" gives 61 62 00.
    DeviceProperty p{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    p.data.push_back(0);
    return p;
}

// Each string ends in its own NUL, and one more NUL ends the list: {"a", "b"} gives 61 00 62 00
// 00, and an empty list gives a single 00.
DeviceProperty MultiTextProperty(const std::vector<std::string>& texts) {
    DeviceProperty p{REG_MULTI_SZ, {}};
    for (const auto& text : texts) {
        p.data.insert(p.data.end(), text.begin(), text.end());
        p.data.push_back(0);
    }
    p.data.push_back(0);
    return p;
}

DeviceProperty NumberProperty(DWORD value) {
    // The four bytes in host byte order.
    DeviceProperty p{REG_DWORD, std::vector<std::uint8_t>(sizeof value)};
    std::memcpy(p.data.data(), &value, sizeof value);
    return p;
}

DeviceProperty BinaryProperty(std::vector<std::uint8_t> bytes) {
    return DeviceProperty{REG_BINARY, std::move(bytes)};
}

} // namespace platform
