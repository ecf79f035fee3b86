// The threads that help the calling thread with one long job (the parse of
// a long text in parts and the join of the parts' lists, the UTF-8 scan of
// a file being read, a conversion's block count and its ranges): the one
// place that starts them, leaves out those that cannot start, and joins
// them however the job ends.
#ifndef HELPERTHREADS_H
#define HELPERTHREADS_H

#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sc {

class CHelperThreads {
public:
    // Threads working on one job, the calling one included. The parts are
    // joined, and a file is read and written, by one thread, which past
    // this many keeps the others waiting: more threads only cost memory.
    static constexpr size_t kMostThreads = 8;

    // Helpers worth starting for a job of nShares shares that the calling
    // thread works on too: one per processor this process may run on, past
    // the caller's own, and never more than the shares left to it.
    static size_t HelpersFor(size_t nShares);

    CHelperThreads() = default;
    CHelperThreads(const CHelperThreads&) = delete;
    CHelperThreads& operator=(const CHelperThreads&) = delete;
    ~CHelperThreads() { Join(); }

    // Starts up to n threads running work(); a thread the system will not
    // start is left out, its share then falls to the threads that run.
    // The number started.
    template <class Work>
    size_t Start(size_t n, const Work& work)
    {
        try {
            m_threads.reserve(n);
            for (size_t i = 0; i < n; ++i) m_threads.emplace_back(work);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        return m_threads.size();
    }

    void Join()
    {
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
    }

    // Runs share(k) once for every k below n, on the calling thread and up
    // to nHelpers threads started for it, each taking the next share as it
    // comes free; every share is done when it returns. A share that can
    // fail keeps its failure for the caller: none may leave share().
    template <class Share>
    static void ShareOut(size_t n, size_t nHelpers, const Share& share)
    {
        std::atomic<size_t> next{0};
        auto take = [&] {
            for (size_t k = next++; k < n; k = next++) share(k);
        };
        CHelperThreads helpers;
        helpers.Start(nHelpers, take);
        take();
    }

private:
    std::vector<std::thread> m_threads;
};

}  // namespace sc

#endif
