// Values by a 32-bit id, in pages indexed by the id, with a hash map for ids far apart.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tarnwick::Graph {

// glibc's malloc: an 8-byte header, 16-byte steps, 32 bytes at least.
constexpr std::size_t heapChunk(std::size_t bytes) {
    return bytes + 8 + 15 < 32 ? 32 : (bytes + 8 + 15) & ~std::size_t{15};
}

// Values by a 32-bit id. Bazel numbers each kind of element densely from 1,
// so an id normally indexes a page of values directly: no node, hash or
// pointer per value, and neighbouring ids side by side. An id far beyond
// the pages so far (never Bazel's, but any input may hold one) goes to a
// hash map instead, so that memory follows the number of values and not
// the largest id.
template <typename T>
class IdTable {
  public:
    const T* find(std::uint32_t id) const {
        const std::size_t page = id / kPageSize;
        if (page < m_pages.size() && m_pages[page] && m_pages[page]->present[id % kPageSize]) {
            return &m_pages[page]->values[id % kPageSize];
        }
        if (m_sparse.empty()) return nullptr;
        const auto found = m_sparse.find(id);
        return found == m_sparse.end() ? nullptr : &found->second;
    }

    bool contains(std::uint32_t id) const { return find(id) != nullptr; }

    // Sets the value of `id`, replacing any it had.
    void set(std::uint32_t id, T value) {
        if (const T* known = find(id)) {
            *const_cast<T*>(known) = std::move(value);
            return;
        }
        ++m_size;
        const std::size_t page = id / kPageSize;
        // Pages for twice the values so far, and a few more, may be opened:
        // at most a page per value for ids spread out on purpose.
        if (page >= m_pages.size() && page > 2 * (m_size / kPageSize) + kFreePages) {
            m_sparse.emplace(id, std::move(value));
            return;
        }
        if (page >= m_pages.size()) m_pages.resize(page + 1);
        if (!m_pages[page]) m_pages[page] = std::make_unique<Page>();
        m_pages[page]->values[id % kPageSize] = std::move(value);
        m_pages[page]->present[id % kPageSize] = true;
    }

    std::size_t size() const { return m_size; }

    // About how much memory the table takes: its pages, the map's buckets and
    // nodes (integer keys keep no hash code in libstdc++'s nodes). Not what
    // the values hold elsewhere.
    std::size_t bytes() const {
        std::size_t total = m_pages.capacity() * sizeof(std::unique_ptr<Page>);
        for (const auto& page : m_pages) total += page ? sizeof(Page) : 0;
        return total + m_sparse.bucket_count() * sizeof(void*) +
               m_sparse.size() *
                   heapChunk(sizeof(void*) + sizeof(std::pair<const std::uint32_t, T>));
    }

    // Calls `visit` with every value, in no particular order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto& page : m_pages) {
            if (!page) continue;
            for (std::size_t i = 0; i < kPageSize; ++i) {
                if (page->present[i]) visit(page->values[i]);
            }
        }
        for (const auto& entry : m_sparse) visit(entry.second);
    }

  private:
    static constexpr std::size_t kPageSize = 1024;
    static constexpr std::size_t kFreePages = 16;
    struct Page {
        T values[kPageSize];
        std::bitset<kPageSize> present;
    };

    std::vector<std::unique_ptr<Page>> m_pages;
    std::unordered_map<std::uint32_t, T> m_sparse;
    std::size_t m_size = 0;
};

// Strings kept for as long as the store lives, packed into large blocks: no
// allocation, header or rounding per string.
class StringStore {
  public:
    std::string_view keep(std::string_view text) {
        if (text.size() > m_left) {
            // Blocks double from a small first one, so that a small graph
            // takes little.
            m_block = std::min(kLargestBlock, m_block * 2);
            const std::size_t size = std::max(m_block, text.size());
            m_blocks.push_back(std::make_unique<char[]>(size));
            m_bytes += size;
            m_next = m_blocks.back().get();
            m_left = size;
        }
        if (!text.empty()) std::copy(text.begin(), text.end(), m_next);
        const std::string_view kept(m_next, text.size());
        m_next += text.size();
        m_left -= text.size();
        return kept;
    }

    std::size_t bytes() const { return m_bytes; }

  private:
    static constexpr std::size_t kLargestBlock = 1 << 20;
    std::size_t m_block = 1 << 11;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_bytes = 0;
};

}  // namespace Tarnwick::Graph
