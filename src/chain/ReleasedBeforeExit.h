#pragma once

#include "LiveOpenClOwners.h"

#include <cassert>
#include <optional>
#include <utility>

// An owner of OpenCL objects that lives for the whole run (a global object) and is destroyed by
// exitProgram, before the process begins to exit: its destructor releases what it owns then, in
// the order it always does. Its own destructor at exit finds nothing left.
template <typename Owned>
class ReleasedBeforeExit : private LiveOpenClOwners::Owner {
public:
    template <typename... Arguments>
    explicit ReleasedBeforeExit(Arguments&&... arguments)
        : owned(std::in_place, std::forward<Arguments>(arguments)...)
    {
        LiveOpenClOwners::add(*this);
    }
    ReleasedBeforeExit(const ReleasedBeforeExit&) = delete;
    ReleasedBeforeExit& operator=(const ReleasedBeforeExit&) = delete;
    ~ReleasedBeforeExit() { LiveOpenClOwners::remove(*this); }

    Owned& operator*()
    {
        assert(owned);
        return *owned;
    }

private:
    void waitForQueuedWork() override
    {
        if (owned)
            owned->waitForQueuedWork();
    }
    void release() override { owned.reset(); }

    std::optional<Owned> owned;
};
