/*
 * Keeps one process-wide list of unowned pointers: add appends, remove erases, and releaseAll
 * drains it from the back.
 */
#include "LiveOpenClOwners.h"

#include <algorithm>

void LiveOpenClOwners::add(Owner& owner)
{
    owners().push_back(&owner);
}

void LiveOpenClOwners::remove(const Owner& owner)
{
    std::vector<Owner*>& live = owners();
    live.erase(std::remove(live.begin(), live.end(), &owner), live.end());
}

void LiveOpenClOwners::waitForQueuedWork()
{
    for (Owner* owner : owners())
        owner->waitForQueuedWork();
}

void LiveOpenClOwners::releaseAll()
{
    std::vector<Owner*>& live = owners();
    while (!live.empty()) {
        Owner* const latest = live.back();
        // Taken off the list before the call, so the loop still ends if release itself leads to
        // remove.
        live.pop_back();
        latest->release();
    }
}

// Made by the first owner's addition, so destroyed after every global owner.
std::vector<LiveOpenClOwners::Owner*>& LiveOpenClOwners::owners()
{
    static std::vector<Owner*> live;
    return live;
}
