#pragma once

#include <vector>

// The objects that own the program's OpenCL objects for the whole run, in the order they were
// made. Everything they own is released while the OpenCL drivers still stand: before the process
// begins to exit. Once exit has begun, the C runtime destroys the main thread's thread_local
// objects before the global objects, and a driver that keeps state of its own in such objects
// (oclgrind's runtime among them) then writes to freed memory when a global object releases a
// kernel or a buffer.
class LiveOpenClOwners {
public:
    // An owner that can release what it owns ahead of its own destruction.
    class Owner {
    public:
        // Waits, unchecked, until the queue it uses has done what was enqueued on it.
        virtual void waitForQueuedWork() = 0;
        virtual void release() = 0;

    protected:
        ~Owner() = default;
    };

    // Called once an owner is whole: an owner that fails while it is made is never added.
    static void add(Owner& owner);
    static void remove(const Owner& owner);
    // For an end in the middle of a pass: a driver may still be working on its commands in
    // threads of its own (PoCL 6 compiles a launch's work-group code there), which the process's
    // exit would pull the libraries from under.
    static void waitForQueuedWork();
    // Releases what every owner owns, the latest made first, and forgets them.
    static void releaseAll();

private:
    static std::vector<Owner*>& owners();
};
