// What a live converter hands out, collected as its worker delivers it: the
// callback's texts (with whatever a test notes about each) and the log
// lines, each waited for without a fixed sleep.
#ifndef LIVERECORD_H
#define LIVERECORD_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

template <class Delivery>
class CLiveRecord {
public:
    void AddLine(const char* pszLine)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(pszLine);
        m_cv.notify_all();
    }
    void AddDelivery(Delivery delivery)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deliveries.push_back(std::move(delivery));
        m_cv.notify_all();
    }

    // Hang protection only: a working converter answers within moments.
    bool WaitForLine(const std::string& mark)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const std::string& line : m_lines)
                if (line.find(mark) != std::string::npos) return true;
            return false;
        });
    }
    bool WaitForDeliveries(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_deliveries.size() >= n; });
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

protected:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<Delivery> m_deliveries;
};

}  // namespace testsupport

#endif
