#pragma once
// Scratch of a tile operation kept by its thread from one tile to the next, so the
// tiles of a picture do not each allocate it afresh: the programs keep every thread
// on one heap (plat::keepPictureMemoryInHeap), whose lock the threads of several
// graphs would otherwise queue on once per tile. A tile operation that runs inside
// another of the same kind on one thread (the inner filter making a tile the outer
// one reads) takes a scratch of its own, so no two users share one. The scratch keeps
// what its last user left: a user sizes and fills what it reads.
#include <cstddef>
#include <memory>
#include <vector>

namespace brisant {

template <class T>
class ThreadScratch {
public:
    ThreadScratch()
    {
        Stack& s = TheStack();
        if (s.depth == s.items.size())
            s.items.push_back(std::make_unique<T>());
        m_item = s.items[s.depth++].get();
    }
    ~ThreadScratch() { --TheStack().depth; }
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;

    T& operator*() const { return *m_item; }
    T* operator->() const { return m_item; }

private:
    struct Stack {
        std::vector<std::unique_ptr<T>> items;
        size_t depth = 0;
    };
    static Stack& TheStack()
    {
        thread_local Stack stack;
        return stack;
    }

    T* m_item;
};

}  // namespace brisant
