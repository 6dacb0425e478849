// test-label: unit
// The heap as the program keeps it: however many threads are alive at once, none allocates from
// the window thread's arena, and once broadcasts run, a frame-sized block freed goes back to the
// system at once.
// Where a block lives is read from the allocator's own mark in the word before it (glibc: bit 1 a
// block mapped on its own, bit 2 a block of an arena other than the main one).
#include "engine/HeapPolicy.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t kMappedBit = 0x2;
constexpr std::size_t kOtherArenaBit = 0x4;

std::size_t marks(const void* block)
{
    return *reinterpret_cast<const std::size_t*>(reinterpret_cast<std::uintptr_t>(block) - sizeof(std::size_t));
}
} // namespace

class tst_HeapPolicy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(HeapPolicy::applied());
        QVERIFY(HeapPolicy::bindLargeBlocks()); // as the first broadcast starts
    }

    // Far more threads than the allocator's own limit of arenas (eight a core), all alive and
    // allocating at once: the main arena stays the window thread's.
    void noThreadSharesTheWindowsArena()
    {
        const unsigned threads = 16 * std::max(1u, std::thread::hardware_concurrency()) + 64;
        std::mutex mutex;
        std::condition_variable cv;
        unsigned ready = 0;
        bool release = false;
        std::atomic<unsigned> inMainArena{0};
        std::vector<std::thread> pool;
        for (unsigned i = 0; i < threads; ++i) {
            pool.emplace_back([&] {
                // Past the per-thread cache, so it comes from the thread's arena.
                void* block = std::malloc(4096);
                if (!(marks(block) & kOtherArenaBit))
                    ++inMainArena;
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                cv.notify_all();
                cv.wait(lock, [&] { return release; }); // alive until all have allocated
                lock.unlock();
                std::free(block);
            });
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return ready == threads; });
            release = true;
            cv.notify_all();
        }
        for (std::thread& t : pool)
            t.join();
        void* own = std::malloc(4096);
        const bool ownInMain = !(marks(own) & kOtherArenaBit);
        std::free(own);
        QVERIFY(ownInMain);
        QCOMPARE(inMainArena.load(), 0u);
    }

    // Blocks a broadcast allocates and frees on its threads: from the threshold up, each a mapping
    // of its own (given back as it is freed); below it, from the thread's arena.
    void largeBlocksAreGivenBack_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("a packet") << 64 * 1024 << false;
        QTest::newRow("at the threshold") << HeapPolicy::kMapThreshold << true;
        QTest::newRow("a 640x360 picture") << 640 * 360 * 3 / 2 << true;
        QTest::newRow("a 1920x1080 picture") << 1920 * 1080 * 3 / 2 << true;
        QTest::newRow("a 1920x1080 RGBA frame") << 1920 * 1080 * 4 << true;
    }
    void largeBlocksAreGivenBack()
    {
        QFETCH(int, bytes);
        QFETCH(bool, mapped);
        // Freed first and allocated again, as a broadcast's buffers come and go: the allocator
        // does not raise its threshold for the next one.
        bool sawMapped = false;
        std::thread worker([&] {
            for (int round = 0; round < 3; ++round) {
                void* block = std::malloc(std::size_t(bytes));
                sawMapped = (marks(block) & kMappedBit) != 0;
                std::free(block);
            }
        });
        worker.join();
        QCOMPARE(sawMapped, mapped);
    }
};

QTEST_GUILESS_MAIN(tst_HeapPolicy)
#include "tst_HeapPolicy.moc"
