#include "platform/waveout_test.h"

#include <chrono>
#include <condition_variable>

struct TTestUiQueue::Shared {
    mutable std::mutex lock;
    std::condition_variable posted;
    std::deque<std::function<void()>> items;
};

TTestUiQueue::TTestUiQueue() : shared_(std::make_shared<Shared>())
{
    // The dispatcher holds the queue by shared pointer: a device thread that
    // posts after the test ended still has somewhere to post to.
    std::shared_ptr<Shared> s = shared_;
    SetUiDispatcher([s](std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->items.push_back(std::move(fn));
        }
        s->posted.notify_all();
    });
}

TTestUiQueue::~TTestUiQueue() { SetUiDispatcher(nullptr); }

size_t TTestUiQueue::Pending() const
{
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->items.size();
}

bool TTestUiQueue::RunNext()
{
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        if (shared_->items.empty())
            return false;
        fn = std::move(shared_->items.front());
        shared_->items.pop_front();
    }
    fn();
    return true;
}

size_t TTestUiQueue::RunAll()
{
    size_t n = 0;
    while (RunNext())
        ++n;
    return n;
}

bool TTestUiQueue::WaitAndRunNext(int timeoutMs)
{
    {
        std::unique_lock<std::mutex> g(shared_->lock);
        if (!shared_->posted.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                      [this] { return !shared_->items.empty(); }))
            return false;
    }
    return RunNext();
}

struct TWaveOutTestBackend::State {
    mutable std::mutex lock;
    bool failOpen = false;
    std::vector<std::string> log;
    std::vector<uint8_t> played;
    std::vector<uint32_t> rates;
    int beeps = 0;
    int alive = 0;
    class TWaveOutTestDevice* newest = nullptr;
};

namespace {

struct Buffer {
    int index;
    std::vector<uint8_t> bytes;
};

} // namespace

class TWaveOutTestDevice : public IWaveOutDevice {
public:
    explicit TWaveOutTestDevice(std::shared_ptr<TWaveOutTestBackend::State> s) : s_(std::move(s))
    {
        std::lock_guard<std::mutex> g(s_->lock);
        ++s_->alive;
        s_->newest = this;
    }
    ~TWaveOutTestDevice() override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        --s_->alive;
        if (s_->newest == this)
            s_->newest = nullptr;
    }

    bool Open(uint32_t rate, Callback cb) override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        s_->rates.push_back(rate);
        if (s_->failOpen || open_) {
            s_->log.push_back("open failed");
            return false;
        }
        cb_ = std::move(cb);
        if (!Post(TWaveOutEvent::Open, 0)) {
            s_->log.push_back("open failed");
            return false;
        }
        open_ = true;
        s_->log.push_back("open " + std::to_string(rate));
        return true;
    }

    bool Write(int buffer, const uint8_t* data, size_t bytes) override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        if (!open_) {
            s_->log.push_back("write " + std::to_string(buffer) + " refused");
            return false;
        }
        queue_.push_back(Buffer{buffer, std::vector<uint8_t>(data, data + bytes)});
        s_->log.push_back("write " + std::to_string(buffer) + " " + std::to_string(bytes));
        return true;
    }

    void Reset() override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        s_->log.push_back("reset");
        for (const Buffer& b : queue_)
            Post(TWaveOutEvent::Done, b.index);
        queue_.clear();
    }

    bool Close() override
    {
        std::lock_guard<std::mutex> g(s_->lock);
        if (!open_)
            return false;
        if (!queue_.empty()) {
            s_->log.push_back("close refused");
            return false;
        }
        open_ = false;
        s_->log.push_back("close");
        Post(TWaveOutEvent::Close, 0);
        return true;
    }

    // Caller holds the state lock.
    bool Finish()
    {
        if (queue_.empty())
            return false;
        Buffer b = std::move(queue_.front());
        queue_.pop_front();
        s_->played.insert(s_->played.end(), b.bytes.begin(), b.bytes.end());
        s_->log.push_back("done " + std::to_string(b.index));
        Post(TWaveOutEvent::Done, b.index);
        return true;
    }
    size_t Queued() const { return queue_.size(); }

private:
    bool Post(TWaveOutEvent ev, int buffer)
    {
        Callback cb = cb_;
        return PostToUi([cb, ev, buffer] { cb(ev, buffer); });
    }

    std::shared_ptr<TWaveOutTestBackend::State> s_;
    Callback cb_;
    bool open_ = false;
    std::deque<Buffer> queue_;
};

TWaveOutTestBackend::TWaveOutTestBackend() : state_(std::make_shared<State>())
{
    std::shared_ptr<State> s = state_;
    SetWaveOutFactory([s]() -> std::unique_ptr<IWaveOutDevice> { return std::make_unique<TWaveOutTestDevice>(s); });
    SetBeepHandler([s] {
        std::lock_guard<std::mutex> g(s->lock);
        ++s->beeps;
    });
}

TWaveOutTestBackend::~TWaveOutTestBackend()
{
    SetWaveOutFactory(nullptr);
    SetBeepHandler(nullptr);
}

void TWaveOutTestBackend::SetFailOpen(bool fail)
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->failOpen = fail;
}

bool TWaveOutTestBackend::FinishBuffer()
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->newest && state_->newest->Finish();
}

size_t TWaveOutTestBackend::Queued() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->newest ? state_->newest->Queued() : 0;
}

std::vector<std::string> TWaveOutTestBackend::Log() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->log;
}

void TWaveOutTestBackend::ClearLog()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->log.clear();
}

std::vector<uint8_t> TWaveOutTestBackend::Played() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->played;
}

std::vector<uint32_t> TWaveOutTestBackend::OpenRates() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->rates;
}

int TWaveOutTestBackend::Beeps() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->beeps;
}

int TWaveOutTestBackend::DevicesAlive() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->alive;
}
