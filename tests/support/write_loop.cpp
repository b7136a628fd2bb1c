// rx4_write_loop FOLDER SEED: a host that restores and applies configurations for ever, for a test to
// kill at random moments. It opens the state file and the audit log in FOLDER as rx4host does, starts
// the host's nodes (kWriteLoopNodes rooms), prints "ready" and then writes random values of a few stored
// NVs to every node, two nodes at a time, each a verified write as a restore or an apply makes it.
#include "write_loop.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "registry/registry.h"
#include "shell/config.h"
#include "shell/host_app.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rx4_write_loop FOLDER SEED\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    reg::SetStorePath((dir / "registry.db").string());
    std::string error;
    std::unique_ptr<sim::StateStore> state = sim::StateStore::Open((dir / "state.db").string(), error);
    std::unique_ptr<shell::AuditLog> audit =
        state ? shell::AuditLog::Open((dir / "audit.db").string(), error) : nullptr;
    if (!audit) {
        std::cerr << error << "\n";
        return 2;
    }
    shell::HostOptions options;
    options.site = WriteLoopSite();
    options.state = state.get();
    options.audit = audit.get();
    shell::HostApp app(options);
    std::cout << "ready" << std::endl;

    // Two workers, as an apply runs nodes side by side: one takes the odd nodes, the other the even.
    const auto work = [&](unsigned workerSeed, int first) {
        std::mt19937 random(workerSeed);
        for (;;) {
            for (int id = first; id <= kWriteLoopNodes; id += 2) {
                std::map<int, sim::Bytes> values;
                for (int nv : kWriteLoopNvs) {
                    sim::Bytes v(static_cast<std::size_t>(sim::SimNode::Info(nv)->length));
                    for (std::uint8_t& b : v) b = static_cast<std::uint8_t>(random());
                    values[nv] = v;
                }
                shell::WriteVerified(*app.FindNode(id)->channel, random() % 2 ? "restore" : "apply", values);
            }
        }
    };
    std::thread other(work, seed * 2 + 1, 2);
    work(seed * 2, 1);
    other.join();
    return 0;
}
