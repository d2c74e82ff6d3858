// A fleet of installations under one systemd timer file, simulated by systemd's own rules
// (systemd 252, Debian 12): when each machine's unattended run starts, how the runs gather
// into minutes, and which machines never run at all. Prints the peak minute's rate as a
// multiple of the even rate (all runs of the measured week spread evenly over its minutes).
//
// usage: fleet_schedule TIMER [MACHINES]
//
// The timer's rules as systemd applies them to a calendar timer: the next elapse is the first
// calendar point after the last trigger (Persistent: kept across starts in a stamp file, which
// the first start creates; else none at a start), or after the start when there is none; a
// point before the start moves to the start (so a missed run comes after the start); then the
// randomized delay is added (fixed per machine with FixedRandomDelay, else new each time); then
// the event loop coalesces the wake-up within AccuracySec onto a per-boot grid. A machine that
// is off at its elapse loses it until its next start.
//
// The fleet, in one time zone (the worst case: no spread from the zones): 60% always on (up
// since a random moment of the first day, never restarted), 40% started on weekdays around
// 08:00 (normal, sd 25 min, within 06:30-10:00), on for 8 to 10 hours, off at weekends. Three
// weeks from a Monday; the third week is measured.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Usec = std::int64_t;  // microseconds since the first Monday 00:00

constexpr Usec kSecond = 1'000'000;
constexpr Usec kMinute = 60 * kSecond;
constexpr Usec kHour = 60 * kMinute;
constexpr Usec kDay = 24 * kHour;
constexpr int kDays = 21;
constexpr int kMeasuredFrom = 14;  // the third Monday
constexpr double kAlwaysOnShare = 0.6;

struct TimerRules {
    Usec period = kDay;  // OnCalendar: every period from midnight
    Usec randomizedDelay = 0;
    bool fixedRandomDelay = false;
    Usec accuracy = kMinute;  // systemd's default
    bool persistent = false;
    std::string onCalendar;
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A systemd time span such as "6h", "90min", "1us", "30" (seconds) or "1h 30min".
std::optional<Usec> ParseSpan(const std::string& text) {
    static const std::pair<const char*, Usec> kUnits[] = {
        {"us", 1},        {"ms", 1000},   {"s", kSecond}, {"sec", kSecond},
        {"min", kMinute}, {"m", kMinute}, {"h", kHour},   {"hr", kHour},
        {"d", kDay},      {"day", kDay},  {"w", 7 * kDay}};
    std::istringstream in(text);
    std::string part;
    Usec total = 0;
    bool any = false;
    while (in >> part) {
        std::size_t digits = 0;
        while (digits < part.size() &&
               (std::isdigit(static_cast<unsigned char>(part[digits])) || part[digits] == '.')) {
            ++digits;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        const double value = std::stod(part.substr(0, digits));
        const std::string unit = part.substr(digits);
        Usec scale = unit.empty() ? kSecond : 0;
        for (const auto& [name, size] : kUnits) {
            if (unit == name) {
                scale = size;
            }
        }
        if (scale == 0) {
            return std::nullopt;
        }
        total += static_cast<Usec>(std::llround(value * static_cast<double>(scale)));
        any = true;
    }
    return any ? std::optional(total) : std::nullopt;
}

// "daily", "hourly", or "*-*-* 00/N:00:00": a point every period from midnight.
std::optional<Usec> ParseCalendar(const std::string& text) {
    if (text == "daily") {
        return kDay;
    }
    if (text == "hourly") {
        return kHour;
    }
    unsigned hours = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "*-*-* 00/%u:00:00%c", &hours, &tail) == 1 && hours > 0 &&
        24 % hours == 0) {
        return hours * kHour;
    }
    return std::nullopt;
}

bool ParseBool(const std::string& text) {
    return text == "true" || text == "yes" || text == "1" || text == "on";
}

std::optional<TimerRules> ReadTimer(const char* path, std::string& problem) {
    std::ifstream file(path);
    if (!file) {
        problem = std::string("cannot read ") + path;
        return std::nullopt;
    }
    TimerRules rules;
    std::string line;
    bool calendar = false;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        std::optional<Usec> span;
        if (key == "OnCalendar") {
            span = ParseCalendar(value);
            rules.onCalendar = value;
            calendar = true;
            if (span) {
                rules.period = *span;
            }
        } else if (key == "RandomizedDelaySec" && (span = ParseSpan(value))) {
            rules.randomizedDelay = *span;
        } else if (key == "AccuracySec" && (span = ParseSpan(value))) {
            rules.accuracy = *span;
        } else if (key == "FixedRandomDelay") {
            rules.fixedRandomDelay = ParseBool(value);
            continue;
        } else if (key == "Persistent") {
            rules.persistent = ParseBool(value);
            continue;
        } else {
            continue;
        }
        if (!span) {
            problem = "cannot read " + key + "=" + value;
            return std::nullopt;
        }
    }
    if (!calendar) {
        problem = std::string(path) + " has no OnCalendar=";
        return std::nullopt;
    }
    return rules;
}

// sd-event's choice of a wake-up in [earliest, latest]: the latest point of a per-boot grid
// (whole minutes, then 10 s, 1 s, 250 ms, each shifted by perturb) that is not before earliest.
Usec Coalesced(Usec earliest, Usec latest, Usec perturb) {
    for (const Usec grid : {kMinute, 10 * kSecond, kSecond, Usec{250 * 1000}}) {
        Usec point = (latest / grid) * grid + perturb % grid;
        if (point >= latest) {
            point -= grid;
        }
        if (point >= earliest) {
            return point;
        }
    }
    return latest;
}

// The first calendar point after t.
Usec CalendarAfter(Usec t, Usec period) {
    return (t / period + 1) * period;
}

struct OnSpan {
    Usec start;
    Usec end;
};

struct Tally {
    std::vector<std::int64_t> perMinute = std::vector<std::int64_t>(7 * 24 * 60, 0);
    std::int64_t runsAlwaysOn = 0;
    std::int64_t runsMorning = 0;
    std::int64_t alwaysOn = 0;
    std::int64_t morning = 0;
    std::int64_t neverRanAlwaysOn = 0;
    std::int64_t neverRanMorning = 0;
};

// One machine's runs over its spans, tallied in the measured week.
void RunMachine(const TimerRules& rules, const std::vector<OnSpan>& spans, bool alwaysOn,
                std::mt19937_64& random, Tally& tally) {
    const Usec fixedDelay =
        rules.randomizedDelay > 0
            ? static_cast<Usec>(random() % static_cast<std::uint64_t>(rules.randomizedDelay))
            : 0;
    Usec stamp = 0;  // Persistent's stamp file: the last trigger, else the first start
    bool measuredRun = false;
    for (const OnSpan& span : spans) {
        Usec lastTrigger = rules.persistent ? stamp : 0;
        if (rules.persistent && stamp == 0) {
            stamp = span.start;  // touched at the first start; read from the next one on
        }
        const Usec perturb = static_cast<Usec>(random() % static_cast<std::uint64_t>(kMinute));
        for (;;) {
            const Usec base = lastTrigger > 0 ? lastTrigger : span.start;
            Usec next = std::max(CalendarAfter(base, rules.period), span.start);
            if (rules.randomizedDelay > 0) {
                next += rules.fixedRandomDelay
                            ? fixedDelay
                            : static_cast<Usec>(random() %
                                                static_cast<std::uint64_t>(rules.randomizedDelay));
            }
            const Usec wake = Coalesced(next, next + rules.accuracy, perturb);
            if (wake >= span.end) {
                break;
            }
            lastTrigger = wake;
            stamp = rules.persistent ? wake : 0;
            if (wake >= kMeasuredFrom * kDay && wake < (kMeasuredFrom + 7) * kDay) {
                ++tally
                      .perMinute[static_cast<std::size_t>((wake - kMeasuredFrom * kDay) / kMinute)];
                ++(alwaysOn ? tally.runsAlwaysOn : tally.runsMorning);
                measuredRun = true;
            }
        }
    }
    ++(alwaysOn ? tally.alwaysOn : tally.morning);
    if (!measuredRun) {
        ++(alwaysOn ? tally.neverRanAlwaysOn : tally.neverRanMorning);
    }
}

// A morning machine's weekday spans: started around 08:00, on for 8 to 10 hours.
std::vector<OnSpan> MorningSpans(std::mt19937_64& random) {
    std::normal_distribution<double> startMinute(8 * 60, 25);
    std::uniform_real_distribution<double> hoursOn(8, 10);
    std::vector<OnSpan> spans;
    for (int day = 0; day < kDays; ++day) {
        if (day % 7 >= 5) {
            continue;
        }
        const double minute = std::clamp(startMinute(random), 6.5 * 60, 10.0 * 60);
        const Usec start = day * kDay + static_cast<Usec>(minute * static_cast<double>(kMinute));
        spans.push_back({start, start + static_cast<Usec>(hoursOn(random) * kHour)});
    }
    return spans;
}

std::string Span(Usec usec) {
    char text[32];
    if (usec % kHour == 0) {
        std::snprintf(text, sizeof text, "%lldh", static_cast<long long>(usec / kHour));
    } else if (usec % kMinute == 0) {
        std::snprintf(text, sizeof text, "%lldmin", static_cast<long long>(usec / kMinute));
    } else {
        std::snprintf(text, sizeof text, "%lldus", static_cast<long long>(usec));
    }
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: fleet_schedule TIMER [MACHINES]\n");
        return 2;
    }
    std::string problem;
    const std::optional<TimerRules> rules = ReadTimer(argv[1], problem);
    if (!rules) {
        std::fprintf(stderr, "fleet_schedule: %s\n", problem.c_str());
        return 1;
    }
    const long machines = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1'000'000;
    if (machines <= 0) {
        std::fprintf(stderr, "fleet_schedule: MACHINES must be a positive number\n");
        return 2;
    }

    std::mt19937_64 random(20270104);
    std::uniform_real_distribution<double> unit(0, 1);
    Tally tally;
    for (long i = 0; i < machines; ++i) {
        const bool alwaysOn = unit(random) < kAlwaysOnShare;
        const std::vector<OnSpan> spans =
            alwaysOn ? std::vector<OnSpan>{{static_cast<Usec>(unit(random) * kDay), kDays * kDay}}
                     : MorningSpans(random);
        RunMachine(*rules, spans, alwaysOn, random, tally);
    }

    const std::int64_t runs = tally.runsAlwaysOn + tally.runsMorning;
    const double even = static_cast<double>(runs) / static_cast<double>(tally.perMinute.size());
    const auto peak = std::max_element(tally.perMinute.begin(), tally.perMinute.end());
    const long peakMinute = static_cast<long>(peak - tally.perMinute.begin());
    static const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const std::int64_t neverRan = tally.neverRanAlwaysOn + tally.neverRanMorning;

    std::printf(
        "timer: OnCalendar=%s RandomizedDelaySec=%s FixedRandomDelay=%s AccuracySec=%s "
        "Persistent=%s\n",
        rules->onCalendar.c_str(), Span(rules->randomizedDelay).c_str(),
        rules->fixedRandomDelay ? "true" : "false", Span(rules->accuracy).c_str(),
        rules->persistent ? "true" : "false");
    std::printf("fleet: %ld installations, %lld always on, %lld started on weekday mornings\n",
                machines, static_cast<long long>(tally.alwaysOn),
                static_cast<long long>(tally.morning));
    std::printf(
        "runs in the measured week: %lld (%.2f a day per always-on machine, %.2f per "
        "morning machine)\n",
        static_cast<long long>(runs),
        static_cast<double>(tally.runsAlwaysOn) / 7.0 /
            static_cast<double>(std::max<std::int64_t>(tally.alwaysOn, 1)),
        static_cast<double>(tally.runsMorning) / 7.0 /
            static_cast<double>(std::max<std::int64_t>(tally.morning, 1)));
    std::printf("even rate: %.0f a minute; peak minute: %lld at %s %02ld:%02ld\n", even,
                static_cast<long long>(*peak), kDayNames[peakMinute / 1440], peakMinute % 1440 / 60,
                peakMinute % 60);
    std::printf("installations without a run all week: %lld (%lld always on, %lld morning)\n",
                static_cast<long long>(neverRan), static_cast<long long>(tally.neverRanAlwaysOn),
                static_cast<long long>(tally.neverRanMorning));
    std::printf("peak_ratio=%.2f never_ran_share=%.4f\n",
                even > 0 ? static_cast<double>(*peak) / even : 0.0,
                static_cast<double>(neverRan) / static_cast<double>(machines));
    return 0;
}
