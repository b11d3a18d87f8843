/*
 * Fills the model boxes and refreshes their lists off the message thread. Choosing the refresh
 * entry starts a worker through RefreshThreads; the worker fetches, strips the key from the error
 * and posts back to the message loop, where the box is refilled and the status reported. A
 * BoxState shared by the change function, the worker and the posted call carries the earlier
 * choice across, and modelFromBox finds the same state by the box's address. The box and the
 * state's contents are read and changed only on the message thread.
 */
#include "ui/dialogs/ModelPickers.h"

#include "ai/assistant/ModelLists.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lirvo {

namespace {

struct BoxState {
    pelorin::Component::SafePointer box;
    std::shared_ptr<std::string> lastModel;
    int refreshing = 0; // refreshes of this box not yet completed
};

// Message thread only: what each attached box remembers across its refreshes.
std::map<const pelorin::ComboBox*, std::shared_ptr<BoxState>>& boxStates()
{
    static auto* states = new std::map<const pelorin::ComboBox*, std::shared_ptr<BoxState>>();
    return *states;
}

std::shared_ptr<BoxState> stateOf(const pelorin::ComboBox& box)
{
    auto& states = boxStates();
    const auto found = states.find(&box);
    if (found == states.end())
        return nullptr;
    // A box deleted and another made at its address is not the one remembered.
    if (found->second->box.getComponent() != &box) {
        // Erasing drops only the map's share; a refresh still under way holds the state through
        // its own pointer.
        states.erase(found);
        return nullptr;
    }
    return found->second;
}

// The one owner of the refresh threads, so that the shutdown can cancel and join them.
class RefreshThreads {
public:
    static RefreshThreads& instance()
    {
        static auto* threads = new RefreshThreads();
        return *threads;
    }

    void start(std::function<void(const std::atomic<bool>&)> work)
    {
        std::lock_guard lock(mutex_);
        // Joins the threads that have finished, so the list does not grow with each refresh.
        // Setting the done flag is a worker's last step, so these joins hardly wait while the lock
        // is held.
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({pelorin::startThread([this, work = std::move(work), done] {
                                 work(cancelled_);
                                 done->store(true);
                             }),
                             done});
    }

    void stop()
    {
        cancelled_.store(true);
        std::list<Entry> joining;
        {
            std::lock_guard lock(mutex_);
            joining.swap(threads_);
        }
        for (Entry& entry : joining)
            if (entry.thread.joinable())
                entry.thread.join();
        // Only the refreshes running now are cancelled; one asked for later runs.
        cancelled_.store(false);
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reapFinished()
    {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<Entry> threads_;
    std::atomic<bool> cancelled_ {false};
};

// Error texts can quote a request (a URL with "key="), so the provider's key never leaves in one.
std::string withoutKey(std::string text, const AiSettings& settings, AiProvider provider)
{
    std::vector<std::string> keys {settings.of(provider).apiKey};
    if (const char* fromEnvironment = std::getenv(apiKeyVariable(provider)))
        keys.emplace_back(fromEnvironment);
    // The length test also keeps out an empty key, which find would match again and again without
    // end. After a replacement the search goes on 3 bytes later, the length of the ellipsis in
    // UTF-8.
    for (const std::string& key : keys) {
        // A text too short to be a key would only garble the message.
        if (key.size() < 8)
            continue;
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
            text.replace(at, key.size(), "\xE2\x80\xA6");
    }
    return text;
}

} // namespace

void fillModelBox(pelorin::ComboBox& box, AiProvider provider, int mode, const std::string& current)
{
    box.clear(pelorin::dontSendNotification);
    box.setEditableText(true);
    box.addItem(mode != 0 ? trFormat("Default ({} setting)", aiProviderId(provider))
                          : trFormat("Default ({})", defaultAiModel(provider)),
                kModelDefaultItem);
    const std::vector<std::string> models = knownModels(provider, mode != 0 ? AiProviderMode::LocalSession : AiProviderMode::ApiKey);
    // 0 means that no entry matches yet. Listed models have ids from 2, so the third one (i = 2)
    // gets id 4; if 0 is left at the end, the box shows the current name as free text.
    int chosen = current.empty() ? kModelDefaultItem : 0;
    box.addItemList(models, 2);
    for (std::size_t i = 0; i < models.size() && chosen == 0; ++i)
        if (models[i] == current)
            chosen = static_cast<int>(i) + 2;
    box.addSeparator();
    box.addItem(tr("\xE2\x86\xBB Refresh Models from API"), kModelRefreshItem);
    if (chosen != 0)
        box.setSelectedId(chosen, pelorin::dontSendNotification);
    else
        box.setText(current, pelorin::dontSendNotification);
}

std::string modelFromBox(const pelorin::ComboBox& box)
{
    // While the box shows "Loading…" the choice is the one it had before.
    if (const std::shared_ptr<BoxState> state = stateOf(box); state != nullptr && state->refreshing > 0)
        return *state->lastModel;
    const int id = box.getSelectedId();
    if (id == kModelDefaultItem || id == kModelRefreshItem)
        return {};
    std::string text = box.getText();
    // The box is editable, so the default can also arrive as text: whatever begins with the
    // translated "Default" counts as the default entry.
    if (text.starts_with(tr("Default")))
        return {};
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void attachModelRefresh(pelorin::ComboBox& box, AiProvider provider, std::function<AiSettings()> getSettings,
                        std::function<void(const std::string&)> onStatus)
{
    auto state = std::make_shared<BoxState>();
    state->box = pelorin::Component::SafePointer(&box);
    boxStates()[&box] = state;
    state->lastModel = std::make_shared<std::string>(modelFromBox(box));
    // The earlier handler is captured here, so the box's own onChange has to be set before this
    // call; one assigned later would replace the refresh handling. The box should be filled by
    // then too, since lastModel starts from what it shows.
    std::function<void()> previous = box.onChange;
    pelorin::ComboBox* raw = &box;
    box.onChange = [raw, provider, getSettings, onStatus, state, previous] {
        if (raw->getSelectedId() != kModelRefreshItem) {
            *state->lastModel = modelFromBox(*raw);
            if (previous)
                previous();
            return;
        }
        // Asked for at each refresh, so that it uses the key and mode in force at that moment; the
        // worker gets copies.
        const AiSettings settings = getSettings ? getSettings() : AiSettings();
        const int mode = static_cast<int>(settings.of(provider).mode);
        ++state->refreshing;
        raw->setText(tr("Loading\xE2\x80\xA6"), pelorin::dontSendNotification);
        RefreshThreads::instance().start([settings, provider, mode, state, onStatus](const std::atomic<bool>& cancelled) {
            std::string error;
            fetchModels(settings, provider, &error, &cancelled);
            error = withoutKey(std::move(error), settings, provider);
            pelorin::MessageLoop::instance().callAsync([settings, provider, mode, state, onStatus, error] {
                // Counted down before the refill and the report, so that with no other refresh
                // running an onStatus that calls modelFromBox reads the refilled box. The box may
                // be gone by now: the refill is then skipped, but onStatus still runs and must not
                // count on the box.
                --state->refreshing;
                if (auto* refilled = dynamic_cast<pelorin::ComboBox*>(state->box.getComponent()))
                    fillModelBox(*refilled, provider, mode, *state->lastModel);
                if (onStatus)
                    onStatus(error);
            });
        });
    };
}

void stopModelRefreshes() { RefreshThreads::instance().stop(); }

} // namespace lirvo
