#include "shell/sampler.h"

#include <algorithm>
#include <ctime>

#include "clock/pcclock.h"
#include "rx4_2c/nv.h"
#include "shell/host_app.h"

namespace shell {

namespace {

namespace nv = rx4_2c::nv;

// What a round reads of a node, the columns in order, then the node's clock.
const std::vector<int> kReads = {nv::kRoomTemperature,     nv::kRoomHumidity,  nv::kDewPoint,
                                 nv::kLuxInput3,           nv::kLuxInput4,     nv::kConfigBlock1,
                                 nv::kAlarmSetpoint,       nv::kAlarmDeadband, nv::kHighTemperatureAlarm,
                                 nv::kLowTemperatureAlarm, nv::kLuxOutput,     nv::kNodeClock};
constexpr std::size_t kClockRead = kTrendColumns;

std::optional<std::int64_t> Word(const std::optional<sim::Bytes>& b, std::size_t offset = 0) {
    if (!b || b->size() < offset + 2) return std::nullopt;
    return rx4_2c::Word(b->data() + offset);
}

// Temperatures are hundredths of a degree, as the node sends them.
std::optional<std::int64_t> Celsius(const std::optional<sim::Bytes>& b) {
    const auto w = Word(b);
    if (!w) return std::nullopt;
    return rx4_2c::kTemperature.Signed(static_cast<int>(*w));
}

// A switch pair (value, state): on when its state is on.
std::optional<std::int64_t> On(const std::optional<sim::Bytes>& b) {
    if (!b || b->size() < 2) return std::nullopt;
    return (*b)[1] == 1 ? 1 : 0;
}

std::int64_t Seconds(std::tm tm) {
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

std::optional<std::int64_t> NodeClockSeconds(const sim::Bytes& record) {
    if (record.size() < rx4_2c::date_time::kSize) return std::nullopt;
    return Seconds(rx4_2c::date_time::ToTm(record.data()));
}

Sampler::Sampler(std::vector<SampleTarget> targets, TrendStore& store, const sim::SiteClock& clock,
                 std::int64_t every, NodeClocks& clocks, std::function<void()> clockChanged,
                 Executor& executor, WorkClock& workClock)
    : targets_(std::move(targets)),
      store_(store),
      clock_(clock),
      every_(every),
      clocks_(clocks),
      clockChanged_(std::move(clockChanged)),
      executor_(executor),
      workClock_(workClock) {}

Sampler::~Sampler() {
    Stop();
}

std::vector<SampleTarget> Sampler::Targets(HostApp& app) {
    std::vector<SampleTarget> out;
    for (HostNode& n : app.Nodes())
        out.push_back({n.id, n.channel.get(), n.node->ProgramId() == sim::kRx4ProgramId});
    return out;
}

std::chrono::milliseconds Sampler::RealInterval() const {
    return std::max(kShortest, clock_.Real(std::chrono::milliseconds(every_)));
}

void Sampler::Round() {
    std::vector<TrendRow> rows;
    bool clockMoved = false;
    for (const SampleTarget& t : targets_) {
        // Over a slow channel a round of many nodes takes a while: a stop does not wait for all of it.
        if (stop_) break;
        if (!t.rx4) continue;
        TrendRow row;
        row.node = t.id;
        row.time = clock_.WallMillis();
        const auto v = t.channel->ReadMany(AuditLog::kSampling, kReads);
        row.values[kTemperature] = Celsius(v[kTemperature]);
        if (const auto h = Word(v[kHumidity]))
            row.values[kHumidity] = rx4_2c::kHumidity.Signed(static_cast<int>(*h));
        row.values[kDewPoint] = Celsius(v[kDewPoint]);
        row.values[kLux3] = Word(v[kLux3]);
        row.values[kLux4] = Word(v[kLux4]);
        row.values[kLuxSetpoint] = Word(v[kLuxSetpoint], rx4_2c::block1::kLuxSetpoint);
        row.values[kAlarmSetpoint] = Celsius(v[kAlarmSetpoint]);
        row.values[kAlarmDeadband] = Celsius(v[kAlarmDeadband]);
        row.values[kHighAlarm] = On(v[kHighAlarm]);
        row.values[kLowAlarm] = On(v[kLowAlarm]);
        row.values[kLuxOutput] = On(v[kLuxOutput]);
        rows.push_back(row);
        // The node's clock against the PC clock, and the PC clock against this machine's: all three
        // as local times read at (nearly) the same moment.
        if (!v[kClockRead]) continue;
        const std::optional<std::int64_t> node = NodeClockSeconds(*v[kClockRead]);
        if (!node) continue;
        const std::int64_t pc = Seconds(pcclock::Now());
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        clockMoved = clocks_.Update(t.id, {*node - pc, pc - Seconds(local)}) || clockMoved;
    }
    store_.Add(rows, clock_.WallMillis());
    if (clockMoved && clockChanged_) clockChanged_();
}

void Sampler::Start() {
    if (started_ || every_ <= 0) return;
    started_ = true;
    next_ = workClock_.Now();
    Queue(std::chrono::milliseconds(0));
}

void Sampler::Queue(std::chrono::milliseconds delay) {
    executor_.PostDelayed(delay, [this, control = control_] {
        {
            std::lock_guard lock(control->mutex);
            if (control->stopped) return;
            control->running = true;
        }
        Round();
        // A round that took longer than the interval is followed by the next at once.
        const std::chrono::milliseconds now = workClock_.Now();
        next_ = std::max(next_ + RealInterval(), now);
        std::lock_guard lock(control->mutex);
        control->running = false;
        control->idle.notify_all();
        if (!control->stopped) Queue(next_ - now);
    });
}

void Sampler::Stop() {
    stop_ = true;
    std::unique_lock lock(control_->mutex);
    control_->stopped = true;
    control_->idle.wait(lock, [this] { return !control_->running; });
}

}  // namespace shell
