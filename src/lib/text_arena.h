// Texts a long run keeps to its end (a site's slugs, names and link targets,
// hundreds of thousands of them), packed into blocks that never move: a view
// handed out stays valid for as long as the arena, also when the arena is
// moved, and a text costs its bytes rather than a string object and an
// allocation of its own.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

class TextArena {
public:
    TextArena() = default;
    // The arena moved from is left empty: its free room is in blocks it no
    // longer owns.
    TextArena(TextArena&& other) noexcept { *this = std::move(other); }
    TextArena& operator=(TextArena&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        at_ = std::exchange(other.at_, nullptr);
        free_ = std::exchange(other.free_, 0);
        other.blocks_.clear();
        return *this;
    }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A copy of the text that lives as long as the arena.
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        // A long text gets a block of its own, so the room left in the
        // current block stays for the short ones that follow.
        if (text.size() > kBlock / 8) return copy_into(block_new(text.size()), text);
        if (text.size() > free_) {
            at_ = block_new(kBlock);
            free_ = kBlock;
        }
        const std::string_view kept = copy_into(at_, text);
        at_ += text.size();
        free_ -= text.size();
        return kept;
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    char* block_new(size_t size) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        return blocks_.back().get();
    }
    static std::string_view copy_into(char* at, std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        return {at, text.size()};
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    size_t free_ = 0;
};

}  // namespace tk
