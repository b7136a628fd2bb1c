#pragma once
// A simulated RX4_2c room controller. It holds every network variable that the device type's plug-in
// uses, each with its length. Stored values (configuration) keep what is written; live values are
// computed by the node (its clock among them) unless a diagnostic put holds them at a fixed value.
// A node of another device type (another program ID) is simulated only as far as its name: it has no
// NVs. Every operation is thread-safe: the plug-in reaches a node from the UI thread, restore and apply
// from worker threads.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rx4_2c/nv.h"
#include "sim/nv_table.h"
#include "sim/room.h"

namespace sim {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;

// The device type's program ID, as the host lists it.
inline constexpr const char* kRx4ProgramId = rx4_2c::kProgramId;

// The device's network variables: index, length and kind.
using NvKind = rx4_2c::NvKind;
using NvInfo = rx4_2c::NvInfo;

// Why a stored value that was written could not be kept.
struct KeepFailure {
    std::string reason;
    bool diskFull = false;  // the disk or the file is full
};
// A write as the audit log records it. The writer says who makes it; the node fills in what a read of
// the NV would have answered just before (nothing for an NV it does not have). The keeper sets the time
// and kept when it has kept the record together with the value, in one commit: the writer then does not
// record it again.
struct WriteRecord {
    std::string who;
    std::int64_t time = 0;  // ms since 1970 (UTC); 0: not yet set
    std::optional<Bytes> before = {};
    bool kept = false;
    // The reference the audit entry is kept under, which finds it again; "": the keeper makes one.
    std::string ref = {};
};
// Keeps a stored value that was written, and its record when there is one; nullopt when it is kept.
using Keeper = std::function<std::optional<KeepFailure>(int index, const Bytes& value, WriteRecord* record)>;

class SimNode {
  public:
    // now gives the monotonic time that live values follow; localNow the PC's local time at start.
    SimNode(std::string name, std::function<Millis()> now, std::tm localNow,
            std::string programId = kRx4ProgramId);

    // The room this node sits in: the comfort temperature (°C) its heating and cooling hold while it is
    // occupied, and the mean relative humidity (%) of its air.
    struct Climate {
        double temperature = 22.0;
        double humidity = 45.0;
    };
    // The room, what it is built of, its weather and its random stream (clouds, people, the sensors'
    // noise). Set before the node is first read; a change starts the room afresh.
    void SetClimate(Climate c);
    void SetRoom(const RoomParams& params);
    void SetOutdoor(const Outdoor& outdoor);
    void SetSeed(std::uint64_t seed);
    // How far the node's clock runs fast (positive) or slow (negative), in parts per million of the
    // site's time.
    void SetClockDrift(double ppm);

    const std::string& Name() const { return name_; }
    const std::string& ProgramId() const { return programId_; }

    // The NV table: every index the node has, in order.
    static const std::vector<NvInfo>& Table();
    static const NvInfo* Info(int index);
    // This node's entry of an index: null when the node has no such NV (any index, for a node of
    // another device type).
    const NvInfo* Has(int index) const;

    // The NV's current value; nullopt for an index the node does not have.
    std::optional<Bytes> Read(int index) const;
    // A write over the network: the whole value, exactly the NV's length; false (and nothing changes)
    // for an unknown index, a live value or a wrong length, and for a stored value that the keeper
    // could not keep (then with the reason in failure, when given). A record, when given, is filled in
    // and handed to the keeper with the value.
    bool Write(int index, const Bytes& value, KeepFailure* failure = nullptr, WriteRecord* record = nullptr);

    // Diagnostics: puts a value (a live one is held until released); releases a held value.
    enum class PutResult { Ok, UnknownNv, WrongLength, NotKept };
    PutResult Put(int index, const Bytes& value, KeepFailure* failure = nullptr,
                  WriteRecord* record = nullptr);
    // False when the NV is not held.
    bool Release(int index);
    bool IsHeld(int index) const;

    // Diagnostics: the holiday state of calendar 1 or 2. While it is on, the calendar's status is
    // "holiday active" inside its holiday period and "holiday inactive" outside it. False for any
    // other calendar.
    bool SetHoliday(int calendar, bool on);
    // Persistence: a stored value given back at start (ignored for other NVs or a wrong length), and
    // the keeper of every stored value written. A node keeps its configuration: a write succeeds only
    // once the keeper has kept it, and one it could not keep leaves the value as it was.
    void Restore(int index, const Bytes& value);
    void OnStoredWrite(Keeper keep) { keep_ = std::move(keep); }

    bool Holiday(int calendar) const;

  private:
    Bytes Compute(int index) const;
    std::uint16_t StoredWord(int index, std::size_t offset = 0) const;
    double StoredCelsius(int index) const;
    double StoredPercent(int index) const;
    // What the room's sensors read now, before the node's offsets and limits.
    const Reading& Measured() const;
    double Temperature() const;
    double Humidity() const;
    double DewPoint() const;
    // 0 off, 1 or 2 period active, 3/4 holiday (in)active, at the node's clock (seconds since 1970).
    int CalendarStatus(int calendar, std::int64_t clock) const;
    // What the node asks of its room at a moment of the site's time (ms from the node's start).
    Demand DemandAt(std::int64_t siteMillis) const;
    // The room stepped to now, before a setting changes what it is asked from now on.
    void CatchUp() const;
    // The node's clock in seconds since 1970, in the node's local time, now or at a site time.
    std::int64_t ClockSeconds() const;
    std::int64_t ClockAt(Millis site) const;

    mutable std::recursive_mutex mutex_;
    std::string name_;
    std::string programId_;
    Climate climate_;
    RoomParams roomParams_;
    Outdoor outdoor_;
    std::uint64_t seed_ = 0;
    mutable std::optional<Room> room_;  // made at the first read
    mutable Reading reading_{};         // at readAt_
    mutable std::optional<Millis> readAt_;
    // What the node asks of its room, kept for the minute of its clock it was worked out for: a
    // setting, the holiday or the clock changing makes it be worked out again.
    mutable Demand demand_{};
    mutable std::int64_t demandMinute_ = -1;
    std::function<Millis()> now_;
    std::map<int, Bytes> stored_;
    std::map<int, Bytes> held_;
    bool holiday_[2] = {false, false};
    Keeper keep_;
    std::int64_t clockBase_;  // node time at clockSetAt_, in seconds
    Millis clockSetAt_;
    double drift_ = 0;       // ppm
    std::int64_t siteBase_;  // the site's local time at siteStart_, in seconds since 1970
    Millis siteStart_;
};

}  // namespace sim
