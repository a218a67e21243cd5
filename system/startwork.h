#pragma once

#include <thread>
#include <utility>

// Work done on a thread of its own while the rest of the start goes on. Wait(), or the end of
// the object, waits for it to finish.
class TStartWork {
public:
    TStartWork() = default;
    ~TStartWork() { Wait(); }
    TStartWork(const TStartWork&) = delete;
    TStartWork& operator=(const TStartWork&) = delete;

    template <class Work> void Start(Work&& work)
    {
        Wait();
        m_thread = std::thread(std::forward<Work>(work));
    }
    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
