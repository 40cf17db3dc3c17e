// SPDX-License-Identifier: MIT
#include "twin/firmwaresim.h"

#include "chip/cycles.h"
#include "chip/firmwarefiles.h"

#include <gpsim/14bit-processors.h>
#include <gpsim/breakpoints.h>
#include <gpsim/gpsim_time.h>
#include <gpsim/interface.h>
#include <gpsim/ioports.h>
#include <gpsim/processor.h>
#include <gpsim/sim_context.h>
#include <gpsim/stimuli.h>
#include <gpsim/trigger.h>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace board
{
namespace
{
// gpsim talks on standard output, through C++ streams and C stdio alike:
// its progress as it loads, and such things as a program running off the end
// of its memory as it runs. The board's own output is for the user, so while
// gpsim works, both go nowhere.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
};

class Quiet
{
public:
    Quiet() : m_out(std::cout.rdbuf(&m_null)), m_err(std::cerr.rdbuf(&m_null))
    {
        std::fflush(stdout);
        m_fd = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~Quiet()
    {
        std::fflush(stdout);
        if (m_fd >= 0) {
            ::dup2(m_fd, STDOUT_FILENO);
            ::close(m_fd);
        }
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
    }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    NullBuffer m_null;
    std::streambuf *m_out;
    std::streambuf *m_err;
    int m_fd = -1;
};

// A servo pin's far end: a high-impedance input that hears every change.
class PinProbe : public IOPIN
{
public:
    PinProbe(int pin, FirmwareSim &sim)
        : IOPIN(("rb" + std::to_string(pin) + "probe").c_str()), m_pin(pin), m_sim(sim)
    {
    }
    void setDrivenState(bool state) override
    {
        IOPIN::setDrivenState(state);
        if (state != m_level) {
            m_level = state;
            if (m_sim.onPin)
                m_sim.onPin(m_pin, m_sim.now(), state);
        }
    }

private:
    int m_pin;
    FirmwareSim &m_sim;
    bool m_level = false;
};

// The line's edges on RA0, each at its cycle.
class LineDriver : public TriggerObject
{
public:
    LineDriver() : m_pin(new IO_bi_directional("line"))
    {
        m_pin->update_direction(IOPIN::DIR_OUTPUT, true);
    }
    IOPIN *pin() const { return m_pin; }

    void add(uint64_t cycle, bool level)
    {
        m_edges.emplace_back(cycle, level);
        if (m_edges.size() == 1)
            get_cycles().set_break(cycle, this);
    }
    // Takes back the edges at or after a cycle: what a sender discarded
    // before it reached the line.
    void dropFrom(uint64_t cycle)
    {
        if (m_edges.empty() || m_edges.back().first < cycle)
            return;
        const bool armed = m_edges.front().first >= cycle;
        while (!m_edges.empty() && m_edges.back().first >= cycle)
            m_edges.pop_back();
        if (armed)
            get_cycles().clear_break(this);
    }
    void callback() override
    {
        m_pin->putState(m_edges.front().second);
        m_edges.pop_front();
        if (!m_edges.empty())
            get_cycles().set_break(m_edges.front().first, this);
    }

private:
    IO_bi_directional *m_pin; // owned by gpsim's node, as its own modules' pins are
    std::deque<std::pair<uint64_t, bool>> m_edges;
};
} // namespace

struct FirmwareSim::Parts {
    Pic14Bit *cpu = nullptr;
    uint64_t base = 0; // gpsim's cycle count when ours began
    LineDriver line;
};

FirmwareSim::FirmwareSim() : m_parts(std::make_unique<Parts>()) {}

FirmwareSim::~FirmwareSim() = default;

std::unique_ptr<FirmwareSim> FirmwareSim::create(QString *why)
{
    std::unique_ptr<FirmwareSim> sim(new FirmwareSim);
    const Quiet quiet;
    initialize_gpsim_core();
    Processor *cpu = CSimulationContext::GetContext()->add_processor("p16f84", "board");
    sim->m_parts->cpu = dynamic_cast<Pic14Bit *>(cpu);
    if (!sim->m_parts->cpu) {
        *why = QStringLiteral("gpsim has no PIC16F84");
        return nullptr;
    }
    Pic14Bit &pic = *sim->m_parts->cpu;
    auto *ra0 = new Stimulus_Node("ra0");
    ra0->attach_stimulus(pic.m_porta->getPin(0));
    ra0->attach_stimulus(sim->m_parts->line.pin());
    sim->m_parts->line.pin()->putState(false); // an idle line reads low
    for (int pin = 0; pin < 8; ++pin) {
        auto *node = new Stimulus_Node(("rb" + std::to_string(pin)).c_str());
        node->attach_stimulus(pic.m_portb->getPin(pin));
        node->attach_stimulus(new PinProbe(pin, *sim));
    }
    sim->m_parts->base = get_cycles().get();
    return sim;
}

bool FirmwareSim::load(const QString &hexPath, QString *why)
{
    // gpsim takes anything and runs blank memory, and would wait on a pipe:
    // it gets the contents as checked, never the path to open again.
    std::optional<QByteArray> contents = readFirmwareFile(hexPath, why);
    if (!contents)
        return false;
    FILE *file = ::fmemopen(contents->data(), size_t(contents->size()), "rb");
    if (!file) {
        *why = QStringLiteral("cannot read %1").arg(hexPath);
        return false;
    }
    const Quiet quiet;
    Pic14Bit &pic = *m_parts->cpu;
    const bool ok = pic.LoadProgramFile(QFile::encodeName(hexPath).constData(), file, nullptr);
    std::fclose(file);
    if (!ok) {
        *why = QStringLiteral("%1 is not a PIC16F84 hex file").arg(hexPath);
        return false;
    }
    // Loading sets gpsim's default clock; the board's resonator is 4 MHz.
    pic.set_frequency(kClockHz);
    pic.reset(POR_RESET);
    return true;
}

uint8_t FirmwareSim::fileRegister(int address) const
{
    return uint8_t(m_parts->cpu->registers[address]->get_value());
}

int64_t FirmwareSim::now() const
{
    return int64_t(get_cycles().get() - m_parts->base);
}

void FirmwareSim::drive(int64_t cycle, bool level)
{
    m_parts->line.add(m_parts->base + uint64_t(std::max(cycle, now() + 1)), level);
}

void FirmwareSim::dropFrom(int64_t cycle)
{
    m_parts->line.dropFrom(m_parts->base + uint64_t(std::max(cycle, now() + 1)));
}

void FirmwareSim::runTo(int64_t cycle)
{
    // By whole instructions (one or two cycles each), never past the cycle.
    // A run halted by a cycle break instead loses a cycle when the break
    // falls in a jump's second cycle, and the next pulse comes out short.
    const Quiet quiet;
    for (int64_t left = cycle - now(); left > 1; left = cycle - now())
        m_parts->cpu->step(unsigned(left / 2), false);
}

} // namespace board
