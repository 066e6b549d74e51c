// What the engine tells goes out in batches: every message arrives, in the
// order it was told; an answer goes at once, after what was told before it,
// and so does a message after a quiet spell; what is queued goes out when the
// outbox closes; and a window that stops reading is given up on instead of
// messages piling up for it.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine/channel.h"
#include "engine/messages.h"

namespace brevant::engine {
namespace {

using namespace std::chrono_literals;

Message Ended(std::uint32_t job) {
  return MakeEvent(MessageType::JobEnded, JobEndedEvent{job});
}

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_TRUE(Channel::MakePair(fds));
    // A window that does not read is given up on soon.
    engine_ = std::make_unique<Channel>(fds[0], 300ms);
    window_ = std::make_unique<Channel>(fds[1]);
  }

  // The next message the window gets; nothing when none comes in 5 s or the
  // channel has ended.
  std::optional<Message> Next() {
    pollfd ready{window_->Fd(), POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1)
      return std::nullopt;
    Message message;
    std::vector<UniqueFd> files;
    std::string why;
    if (window_->Receive(message, files, &why) != Channel::Status::Message)
      return std::nullopt;
    return message;
  }

  std::unique_ptr<Channel> engine_;
  std::unique_ptr<Channel> window_;
};

TEST_F(OutboxTest, EverythingArrivesInOrderAndAnAnswerAfterWhatWasToldBeforeIt) {
  constexpr int kTold = 3 * 300 + 2 + 1 + 1;
  std::vector<Message> got;
  std::thread window([&] {
    while (got.size() < static_cast<std::size_t>(kTold)) {
      auto message = Next();
      if (!message)
        return;
      got.push_back(std::move(*message));
    }
  });
  {
    // A long gather: neither the answer nor what follows it may wait for more.
    Outbox outbox(*engine_, 50ms);
    // Three threads at once, more than the queue holds.
    std::vector<std::thread> tellers;
    for (std::uint32_t t = 1; t <= 3; ++t) {
      tellers.emplace_back([&outbox, t] {
        for (std::uint32_t i = 1; i <= 300; ++i)
          EXPECT_TRUE(outbox.Post(Ended(t * 1000 + i)));
      });
    }
    for (auto& teller : tellers)
      teller.join();
    EXPECT_TRUE(outbox.Post(Ended(5001)));
    EXPECT_TRUE(outbox.Post(Ended(5002)));
    Reply ok;
    ok.ok = true;
    EXPECT_TRUE(outbox.SendNow(MakeReply(9, ok)));
    EXPECT_TRUE(outbox.Post(Ended(6001)));
    window.join();
  }
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kTold));

  // Each thread's own order is kept, and all of it came before what was told
  // after the threads ended.
  std::map<std::uint32_t, std::uint32_t> lastOfThread;
  std::vector<std::uint32_t> after;  // the 5000s, the reply's number, the 6000s
  for (const Message& message : got) {
    if (message.type == MessageType::Reply) {
      after.push_back(message.id);
      continue;
    }
    ASSERT_EQ(message.type, MessageType::JobEnded);
    const std::uint32_t job = std::get<JobEndedEvent>(message.body).job;
    if (job >= 5000) {
      after.push_back(job);
      continue;
    }
    EXPECT_TRUE(after.empty()) << job;
    const std::uint32_t thread = job / 1000;
    EXPECT_EQ(job, lastOfThread.count(thread) != 0 ? lastOfThread[thread] + 1 : thread * 1000 + 1);
    lastOfThread[thread] = job;
  }
  EXPECT_EQ(after, (std::vector<std::uint32_t>{5001, 5002, 9, 6001}));
  for (std::uint32_t t = 1; t <= 3; ++t)
    EXPECT_EQ(lastOfThread[t], t * 1000 + 300);
}

// The gather time is for a flood; a job's end after a quiet spell is not held
// for it (here ten seconds, twice as long as Next waits).
TEST_F(OutboxTest, AMessageAfterAQuietSpellGoesAtOnce) {
  Outbox outbox(*engine_, 10s);
  for (std::uint32_t job = 1; job <= 2; ++job) {
    ASSERT_TRUE(outbox.Post(Ended(job)));
    const auto message = Next();
    ASSERT_TRUE(message) << "job " << job;
    EXPECT_EQ(std::get<JobEndedEvent>(message->body).job, job);
  }
}

TEST_F(OutboxTest, WhatIsQueuedGoesOutWhenItCloses) {
  {
    Outbox outbox(*engine_, 10s);
    for (std::uint32_t job = 1; job <= 3; ++job)
      ASSERT_TRUE(outbox.Post(Ended(job)));
  }
  for (std::uint32_t job = 1; job <= 3; ++job) {
    const auto message = Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<JobEndedEvent>(message->body).job, job);
  }
}

TEST_F(OutboxTest, AWindowThatStopsReadingIsGivenUpOn) {
  Outbox outbox(*engine_, 1ms);
  // Far more than the socket holds; posting waits for room as sending did,
  // and once a send has waited its time, the window counts as gone.
  int posted = 0;
  while (posted < 100000 && outbox.Post(Ended(static_cast<std::uint32_t>(posted) + 1)))
    ++posted;
  EXPECT_LT(posted, 100000);
  EXPECT_TRUE(outbox.Failed());
  EXPECT_FALSE(outbox.SendNow(Ended(1)));
  // The channel was ended: the window reads what arrived, then the end.
  int read = 0;
  while (Next())
    ++read;
  EXPECT_LE(read, posted);
}

}  // namespace
}  // namespace brevant::engine
