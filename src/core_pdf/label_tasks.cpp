/*
 * Completes label jobs from the waiting thread, running those no pool thread has taken and waiting
 * for the rest.
 */
#include "label_tasks.h"

#include <stdexcept>

namespace velmaris::detail {

void finish_all(Outstanding& outstanding)
{
    for (auto& g : outstanding)
        g->finish();
    outstanding.clear();
}

void run_pieces(WorkerPool& pool, const std::vector<std::function<void()>>& pieces)
{
    std::vector<std::shared_ptr<GuardJob>> offered;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto piece = std::make_shared<GuardJob>();
        // Holds a raw pointer to its own job: a shared_ptr here would be a cycle.
        piece->run = [&pieces, i, piece = piece.get()] {
            try {
                pieces[i]();
            } catch (const std::exception& e) {
                piece->error = e.what();
            }
        };
        pool.submit([piece](int) { piece->run_if_free(); });
        offered.push_back(std::move(piece));
    }
    std::string error;
    if (!pieces.empty()) {
        try {
            pieces[0]();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    // Waits for the others even after a failure, since they use the caller's vector. The lowest
    // index wins: if 1 and 3 fail, 1's message is thrown.
    for (const auto& piece : offered) {
        piece->finish();
        if (error.empty())
            error = piece->error;
    }
    if (!error.empty())
        throw std::runtime_error(error);
}


}  // namespace velmaris::detail
