// A view of the window's logic with no toolkit: it keeps what the logic
// shows, runs what the write's thread hands the window on the test's
// thread, and answers the logic's questions from a script.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/logic/dialogs.h"
#include "app/logic/flash_logic.h"
#include "app/logic/rsset32_model.h"
#include "app/logic/valset_model.h"
#include "app/logic/view.h"

namespace kakikomi::window::testing {

// Stands in for the window and its dialogs so that FlashLogic can run inside a test. The view's
// setters keep the latest state in public fields, which a test reads directly. Work posted to the
// window waits in a queue under a mutex and runs only while the test calls RunUntil or RunPending.
// ScriptedDialogs, further down, records each box and takes its replies from queues the test fills
// beforehand; a question or dialog that finds its queue empty fails the test but still returns.
class RecordingView : public FlashView {
 public:
  // The constructing thread becomes the window's thread, so build the view on the thread that will
  // call RunUntil or RunPending.
  RecordingView() : thread_(std::this_thread::get_id()) {}
  void Attach(FlashLogic* logic) { logic_ = logic; }

  std::array<bool, 4> cpu_checked{};
  bool fast_checked = false, verify_checked = false;
  bool erase_enabled = true, write_enabled = true;
  std::string text1, text2, text3_0, text3_1, scale_middle, scale_end, rate;
  struct Line {
    float x_twips;
    Colour colour;
  };
  std::vector<Line> bar;
  bool busy = false;
  bool closed = false;
  int closes_refused = 0;

  void SetCpuChecked(int index, bool checked) override {
    // at() throws for an index outside 0 to 3; a negative one turns into a huge std::size_t and
    // throws too.
    cpu_checked.at(static_cast<std::size_t>(index)) = checked;
  }
  void SetFastChecked(bool checked) override { fast_checked = checked; }
  void SetVerifyChecked(bool checked) override { verify_checked = checked; }
  void SetEraseEnabled(bool enabled) override { erase_enabled = enabled; }
  void SetWriteEnabled(bool enabled) override { write_enabled = enabled; }
  std::string Text1() const override { return text1; }
  void SetText1(const std::string& text) override { text1 = text; }
  void SetText2(const std::string& text) override { text2 = text; }
  void AppendText2(const std::string& line) override {
    // The break goes before the new line, not after it: "a" then "b" gives "a\nb", with no
    // trailing break for ReplaceLastText2Line to trip over.
    text2 += (text2.empty() ? "" : "\n") + line;
  }
  void ReplaceLastText2Line(const std::string& line) override {
    const auto at = text2.rfind('\n');
    // Keeps everything up to and including the last break: "a\nb" with "c" becomes "a\nc". With no
    // break the whole text is the last line and is replaced.
    text2 = (at == std::string::npos ? std::string() : text2.substr(0, at + 1)) + line;
  }
  void SetText3_0(const std::string& text) override { text3_0 = text; }
  void SetText3_1(const std::string& text) override { text3_1 = text; }
  void SetScale(const std::string& middle, const std::string& end) override {
    scale_middle = middle;
    scale_end = end;
  }
  void SetRate(const std::string& text) override { rate = text; }
  void DrawBarLine(float x_twips, Colour colour) override { bar.push_back({x_twips, colour}); }
  void ClearBar() override { bar.clear(); }
  void SetBusy(bool b) override { busy = b; }
  // The logic may refuse; a refusal is counted and the view stays open. Once closed, further calls
  // return without asking the logic again.
  void Close() override {
    if (closed) return;
    if (logic_ == nullptr || logic_->CloseAsked()) {
      closed = true;
    } else {
      ++closes_refused;
    }
  }

  bool OnWindowThread() const override { return std::this_thread::get_id() == thread_; }
  void Post(std::function<void()> f) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(f));
    ready_.notify_all();
  }
  // Blocks the caller until f has run, so it must come from another thread while the window's
  // thread is draining the queue. That wait is also what keeps f and the locals captured by
  // reference alive.
  void RunOnWindow(const std::function<void()>& f) override {
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    Post([&] {
      f();
      // Held through the notify, so the waiter cannot return and destroy done_cv while it is still
      // in use.
      std::lock_guard<std::mutex> lock(done_mutex);
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(done_mutex);
    done_cv.wait(lock, [&] { return done; });
  }

  // Runs what was handed to the window until until() holds (or the limit
  // passes): the window's event loop.
  bool RunUntil(const std::function<bool()>& until, int limit_ms = 60000) {
    // One deadline for the whole loop, not a fresh limit for each function run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!until()) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The limit counts only while the queue is empty. A change made without a Post wakes
        // nobody, so until() gets a last look when time runs out.
        if (!ready_.wait_until(lock, end, [&] { return !queue_.empty(); })) return until();
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released, since f may itself call Post, which locks it.
      f();
    }
    return true;
  }
  // Runs what is waiting now, once.
  void RunPending() {
    // Functions posted by the ones being run are taken in the same call; it returns at the first
    // empty queue and never waits.
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
  }

 private:
  std::thread::id thread_;
  FlashLogic* logic_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

struct ShownBox {
  std::string text, detail;
  Buttons buttons;
  Icon icon;
  Answer by_enter;
};

class ScriptedDialogs : public Dialogs {
 public:
  // Used up in order, only by boxes offering a choice; an Ok box takes none.
  std::deque<Answer> answers;
  // Called while the box counts as shown, before its answer is taken, so it can still push that
  // answer or call CloseQuestion.
  std::function<void(const ShownBox&)> on_box;
  std::vector<ShownBox> boxes;
  std::deque<std::optional<std::string>> files;  // nullopt: cancelled
  std::vector<std::vector<FileFilter>> file_filters;
  // Each file dialog's title and the name it starts from.
  std::vector<std::pair<std::string, std::string>> file_requests;
  std::deque<std::function<void(Rsset32Model&)>> serial_scripts;
  std::deque<std::function<void(ValsetModel&)>> value_scripts;
  int beeps = 0;
  // The questions Ask has open (indices into boxes), and for each the
  // program closed: its index and how many boxes had been shown by then.
  std::vector<std::size_t> open_questions;
  // For example {0, 2}: box 0 was closed after box 1 had also been shown.
  std::vector<std::pair<std::size_t, std::size_t>> closed_questions;

  Answer Message(const std::string& text, Buttons buttons, Icon icon) override {
    return Show(text, {}, buttons, icon, FirstAnswerOf(buttons), false);
  }
  Answer Ask(const std::string& text, Buttons buttons, Icon icon, Answer by_enter) override {
    return Show(text, {}, buttons, icon, by_enter, true);
  }
  Answer MessageWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                           Icon icon) override {
    return Show(text, detail, buttons, icon, FirstAnswerOf(buttons), false);
  }
  Answer AskWithDetail(const std::string& text, const std::string& detail, Buttons buttons,
                       Icon icon, Answer by_enter) override {
    return Show(text, detail, buttons, icon, by_enter, false);
  }
  // Closes the question opened last. It only notes this; Show finds the note once on_box returns.
  void CloseQuestion() override {
    if (open_questions.empty()) return;
    closed_questions.emplace_back(open_questions.back(), boxes.size());
    open_questions.pop_back();
  }
  bool Closed(std::size_t index) const {
    for (const auto& c : closed_questions) {
      if (c.first == index) return true;
    }
    return false;
  }
  std::optional<std::string> OpenFile(const std::string& title,
                                      const std::vector<FileFilter>& filters,
                                      const std::string& initial_name) override {
    file_filters.push_back(filters);
    file_requests.emplace_back(title, initial_name);
    if (files.empty()) {
      ADD_FAILURE() << "unanswered file dialog";
      return std::nullopt;
    }
    auto f = files.front();
    files.pop_front();
    return f;
  }
  void SerialSettings(Rsset32Model& model) override {
    if (serial_scripts.empty()) {
      ADD_FAILURE() << "unscripted RS232の設定";
      return;
    }
    // Taken off the queue before it runs, so a script that opens the dialog again gets the next
    // one.
    auto script = std::move(serial_scripts.front());
    serial_scripts.pop_front();
    script(model);
  }
  void ValueEntry(ValsetModel& model) override {
    if (value_scripts.empty()) {
      ADD_FAILURE() << "unscripted VALUE SET";
      return;
    }
    auto script = std::move(value_scripts.front());
    value_scripts.pop_front();
    script(model);
  }
  void Beep() override { ++beeps; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
  }

 private:
  Answer Show(const std::string& text, const std::string& detail, Buttons buttons, Icon icon,
              Answer by_enter, bool closable) {
    // An index stays valid as boxes grows, where a reference might not.
    const std::size_t index = boxes.size();
    boxes.push_back({text, detail, buttons, icon, by_enter});
    const bool asked = closable && buttons != Buttons::Ok;
    if (asked) open_questions.push_back(index);
    if (on_box) {
      const ShownBox shown = boxes.back();  // on_box may show more boxes
      on_box(shown);
    }
    // A closed question uses up no scripted answer.
    if (asked && Closed(index)) return Answer::No;  // as a real box gives
    if (asked) std::erase(open_questions, index);
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers.empty()) {
      ADD_FAILURE() << "unanswered question: " << text;
      // The failure is not fatal, so the caller still needs an answer to go on with.
      return buttons == Buttons::YesNo ? Answer::No : Answer::Abort;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace kakikomi::window::testing
