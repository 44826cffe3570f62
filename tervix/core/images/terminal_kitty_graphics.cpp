// The kitty graphics command channel (APC G) and the per-screen image
// stores: parsing, chunked transfers, replies, storing with a quota and
// eviction. Everything runs on the feeding thread under the terminal lock.
#include <algorithm>
#include <charconv>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// A command, and a joined chunked transfer, may not pass 65 MiB.
constexpr std::size_t kMaxCommandBytes = 68'157'440;

// Appends one reply field such as i=42 for key 'i' and value 42. A 32-bit value has at most 10
// decimal digits, so to_chars always fits in the 16 bytes and its error code needs no check. It
// writes no terminator, which is why the returned end pointer bounds the append.
void appendNumber(std::string& out, char key, std::uint32_t value) {
    out += key;
    out += '=';
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

// Joins chunks until a command is complete, then hands it to processKittyGraphics. A command with
// more == 1 is only buffered; the next one without it ends the transfer, which runs under the
// first chunk's control. A storage limit of zero turns the whole channel off, and oversized or
// unparsable commands are dropped without a reply.
void Terminal::handleKittyGraphics(std::span<const std::uint8_t> command) {
    if (options_.kittyGraphics.storageLimitBytesPerScreen == 0) return;
    if (command.size() > kMaxCommandBytes) return;
    refreshKittyActiveScreen();
    const std::optional<ParsedKittyGraphicsCommand> parsed = parseKittyGraphicsControl(command);
    if (!parsed) return;
    const KittyGraphicsControl& control = parsed->control;
    const std::span<const std::uint8_t> payload = parsed->payload;
    // Refused before the chunk can start, extend or finish a transfer. processKittyGraphics
    // repeats the test on the control it is given.
    if (control.imageId && control.imageNumber) {
        sendKittyError(control, "EINVAL: image ID and number are mutually exclusive");
        return;
    }
    std::optional<KittyGraphicsPending>& pending = kittyGraphics_.pending;
    // A delete abandons an unfinished transfer. It must do so before the pending test below, or
    // the delete would be taken for the last chunk and never run as a command of its own.
    if (control.action == 'd' || control.action == 'D') pending.reset();
    if (control.more == 1) {
        if (!pending) {
            // The old image goes when the first chunk arrives, not when the transfer completes, so
            // a transfer that is abandoned leaves nothing stored under that ID.
            if ((control.action == 't' || control.action == 'T') && control.imageId)
                removeKittyImage(*control.imageId);
            pending.emplace();
            pending->control = control;
            pending->base64Payload.assign(payload.begin(), payload.end());
        } else if (pending->base64Payload.size() + payload.size() > kMaxCommandBytes) {
            // Past the limit the whole transfer is dropped, not just this chunk, since a payload
            // with a hole in it could not be decoded into the image that was sent.
            pending.reset();
        } else {
            // The quietest chunk wins: 1 silences OK replies and 2 silences errors as well, so a
            // first chunk with 0 followed by one with 2 ends up at 2.
            pending->control.suppressResponses =
                std::max(pending->control.suppressResponses, control.suppressResponses);
            pending->base64Payload.insert(pending->base64Payload.end(), payload.begin(),
                                          payload.end());
        }
        return;
    }
    if (pending) {
        // Moved out and reset before anything else, so neither the size check nor a failure during
        // processing can leave a stale transfer for the next command to join. The last chunk adds
        // only its payload and its response setting.
        KittyGraphicsPending transfer = std::move(*pending);
        pending.reset();
        if (transfer.base64Payload.size() + payload.size() > kMaxCommandBytes) return;
        transfer.control.suppressResponses =
            std::max(transfer.control.suppressResponses, control.suppressResponses);
        transfer.base64Payload.insert(transfer.base64Payload.end(), payload.begin(), payload.end());
        processKittyGraphics(transfer.control, transfer.base64Payload);
        return;
    }
    processKittyGraphics(control, payload);
}

// Runs one complete command by its action. Handlers send their own replies, so each case either
// returns straight after calling one or reports its own failure here; an unknown action is
// answered with EINVAL.
void Terminal::processKittyGraphics(const KittyGraphicsControl& control,
                                    std::span<const std::uint8_t> base64Payload) {
    if (control.imageId && control.imageNumber) {
        sendKittyError(control, "EINVAL: image ID and number are mutually exclusive");
        return;
    }
    // Replayed history: a query would only answer a program that asked long
    // ago, and a temporary file or shared-memory object was consumed by its
    // first load (its name may be another transfer's by now).
    if (replaying() && (control.action == 'q' || control.transmission == 't' ||
                        control.transmission == 's'))
        return;
    switch (control.action) {
        case 'q':
            return handleKittyQuery(control, base64Payload);
        case 't':
        case 'T': {
            // Removing the old image before loading frees its bytes before storeKittyImage checks
            // the quota. It also means that a load that fails leaves the ID empty instead of
            // keeping the earlier image.
            if (control.imageId) removeKittyImage(*control.imageId);
            const KittyLoadResult loaded =
                loadKittyPayload(options_.kittyGraphics, control, base64Payload);
            if (loaded.errorMessage) return sendKittyError(control, *loaded.errorMessage);
            if (!loaded.payload) return sendKittyError(control, "EINVAL: bad payload");
            return handleKittyTransmitPayload(control, *loaded.payload, control.action == 'T');
        }
        case 'p': {
            KittyGraphicsScreenState& screen = kittyScreen();
            std::optional<std::uint32_t> imageId;
            bool byNumber = false;
            // A number stands for the image stored under it most recently, because storeKittyImage
            // overwrites the map entry. An unknown number leaves imageId empty and ends in ENOENT.
            // byNumber makes the reply repeat the number next to the ID it was resolved to.
            if (control.imageNumber) {
                if (auto it = screen.imageNumbers.find(*control.imageNumber);
                    it != screen.imageNumbers.end()) {
                    imageId = it->second;
                    byNumber = true;
                }
            } else if (control.imageId) {
                imageId = control.imageId;
            }
            auto image = imageId ? screen.imagesById.find(*imageId) : screen.imagesById.end();
            if (image == screen.imagesById.end())
                return sendKittyError(control, "ENOENT: image not found");
            // Placing counts as a use, so eviction reaches this image later than others of the
            // same kind with older ticks.
            image->second.lastAccessTick = screen.nextImageAccessTick++;
            const KittyGraphicsPayload payload = image->second.payload;
            // A false result needs no reply here, because displayKittyImage reports its own
            // errors.
            if (displayKittyImage(payload, control, *imageId) && control.suppressResponses == 0)
                sendKittyOk(control, imageId, byNumber ? control.imageNumber : std::nullopt,
                            control.placementId);
            return;
        }
        case 'd':
        case 'D':
            return handleKittyDelete(control);
        case 'f':
            return handleKittyAnimationFrame(control, base64Payload);
        case 'a':
            return handleKittyAnimationControl(control);
        case 'c':
            return handleKittyAnimationComposition(control);
        default:
            return sendKittyError(control, "EINVAL: unsupported action");
    }
}

// Does the same load as a transmission but stores nothing, so a program can probe a format or
// medium without disturbing an image already held under that ID. A query with only a number is
// told that an ID is required; one with neither gets no answer, since sendKittyError stays silent
// then.
void Terminal::handleKittyQuery(const KittyGraphicsControl& control,
                                std::span<const std::uint8_t> base64Payload) {
    if (!control.imageId) return sendKittyError(control, "EINVAL: image ID required");
    const KittyLoadResult loaded = loadKittyPayload(options_.kittyGraphics, control, base64Payload);
    if (loaded.payload)
        return sendKittyOk(control, control.imageId, control.imageNumber, control.placementId);
    sendKittyError(control, loaded.errorMessage.value_or("EINVAL: invalid data"));
}

// Builds and sends one error reply. Image 7 with placement 3 gives the keys i=7,p=3, then a
// semicolon and the message. Without an image ID or number nothing is sent, as the program would
// have nothing to match the reply to.
void Terminal::sendKittyError(const KittyGraphicsControl& control, std::string_view message) {
    if (control.suppressResponses == 2 || (!control.imageId && !control.imageNumber)) return;
    // APC is the single byte 9F in 8-bit mode and ESC _ otherwise. The terminator at the end
    // follows the same mode, so both ends of the reply agree.
    std::string reply = modes_.send8bit() ? std::string("\x9F") : std::string("\x1b_");
    reply += 'G';
    // The length after the G lets the lambda tell the first key from later ones, so a comma is
    // written only between keys, whichever of them are absent.
    const std::size_t keysStart = reply.size();
    const auto key = [&](char name, std::optional<std::uint32_t> value) {
        if (!value) return;
        if (reply.size() > keysStart) reply += ',';
        appendNumber(reply, name, *value);
    };
    key('i', control.imageId);
    key('I', control.imageNumber);
    key('p', control.placementId);
    reply += ';';
    reply += message;
    reply += modes_.send8bit() ? std::string("\x9C") : std::string("\x1b\\");
    sendResponse(reply);
}

// Takes the IDs apart from the control because the terminal may have chosen them: an image sent as
// number 5 and stored under ID 1 is answered with i=1,I=5;OK, which is how the program learns the
// ID. Any nonzero suppressResponses silences it, whereas errors stop only at 2.
void Terminal::sendKittyOk(const KittyGraphicsControl& control,
                           std::optional<std::uint32_t> imageId,
                           std::optional<std::uint32_t> imageNumber,
                           std::optional<std::uint32_t> placementId,
                           std::optional<std::uint32_t> frame) {
    if (control.suppressResponses != 0 || (!imageId && !imageNumber)) return;
    std::string reply = modes_.send8bit() ? std::string("\x9F") : std::string("\x1b_");
    reply += 'G';
    const std::size_t keysStart = reply.size();
    const auto key = [&](char name, std::optional<std::uint32_t> value) {
        if (!value) return;
        if (reply.size() > keysStart) reply += ',';
        appendNumber(reply, name, *value);
    };
    key('i', imageId);
    key('I', imageNumber);
    key('p', placementId);
    if (frame && *frame != 0) key('r', frame);
    reply += ";OK";
    reply += modes_.send8bit() ? std::string("\x9C") : std::string("\x1b\\");
    sendResponse(reply);
}

// Gives the active screen a fresh generation after a change to its images or placements. Both
// screens draw from one counter, and after the largest value it goes on at 1, so a wrap does not
// produce 0.
std::uint64_t Terminal::nextKittyGeneration() {
    const std::uint64_t g = kittyGraphics_.nextGeneration;
    kittyGraphics_.nextGeneration = (g == 0 || g == UINT64_MAX) ? 1 : g + 1;
    refreshKittyActiveScreen();
    kittyScreen().generation = g;
    return g;
}

// Chooses the ID, stores the image, displays it if asked and sends at most one reply. An image
// sent with neither ID nor number gets an ID of the terminal's own and no OK, since the program
// named nothing to refer to.
void Terminal::handleKittyTransmitPayload(const KittyGraphicsControl& control,
                                          const KittyGraphicsPayload& payload, bool display) {
    KittyGraphicsScreenState& screen = kittyScreen();
    std::uint32_t imageId = 0;
    std::optional<std::uint32_t> imageNumber;
    bool shouldReply = true;
    if (control.imageNumber) {
        imageNumber = control.imageNumber;
        // Takes the lowest free ID: with 1, 2 and 4 stored, the new image becomes 3. An earlier
        // image with the same number stays stored under its own ID; only the number moves to the
        // new one.
        std::uint32_t id = 1;
        while (screen.imagesById.contains(id)) {
            if (++id == 0) {
                id = 1;
                break;
            }
        }
        imageId = id;
    } else if (control.imageId) {
        imageId = *control.imageId;
    } else {
        shouldReply = false;
        // The counter starts at 2147483648 after a reset, well away from the small IDs programs
        // tend to pick. Zero is skipped because displayKittyImage refuses it, which also covers
        // the counter wrapping past its largest value.
        std::uint32_t id = screen.nextImplicitImageId;
        while (id == 0 || screen.imagesById.contains(id))
            ++id;
        imageId = id;
        screen.nextImplicitImageId = id + 1;
    }
    if (!storeKittyImage(payload, imageId, imageNumber, (control.usage & 1u) != 0))
        return sendKittyError(control, "ENOMEM: out of memory");
    // Storing comes first, so a display that fails leaves the image available for a later
    // placement. The error has been sent by then, hence no second reply.
    if (display && !displayKittyImage(payload, control, imageId)) return;
    if (shouldReply) sendKittyOk(control, imageId, imageNumber, control.placementId);
}

// Reserves room first and only then replaces an image under the same ID together with its
// placements and numbers. If the reservation fails, that old image is still in place, because it
// is excluded from eviction.
bool Terminal::storeKittyImage(const KittyGraphicsPayload& payload, std::uint32_t imageId,
                               std::optional<std::uint32_t> imageNumber, bool transient) {
    const std::int64_t size = payload.byteCount();
    if (!reserveKittyStorageBytes(size, imageId)) return false;
    KittyGraphicsScreenState& screen = kittyScreen();
    const std::uint64_t tick = screen.nextImageAccessTick++;
    if (auto old = screen.imagesById.find(imageId); old != screen.imagesById.end()) {
        screen.totalImageBytes =
            std::max<std::int64_t>(screen.totalImageBytes - old->second.byteSize, 0);
        removePlacementRecords(
            [imageId](const KittyPlacementRecord& r) { return r.imageId == imageId; });
        removeKittyImageNumbers(imageId);
    }
    KittyGraphicsImage image;
    image.payload = payload;
    image.byteSize = size;
    image.lastAccessTick = tick;
    image.imageNumber = imageNumber;
    image.contentGeneration = nextKittyGeneration();
    image.transient = transient;
    // Fetched again because nextKittyGeneration has just refreshed which screen is active.
    KittyGraphicsScreenState& active = kittyScreen();
    active.imagesById.insert_or_assign(imageId, std::move(image));
    active.totalImageBytes += size;
    if (imageNumber) active.imageNumbers[*imageNumber] = imageId;
    return true;
}

// Evicts images until the new bytes fit, but does not count them; storeKittyImage adds them once
// the image is inserted. With a limit of 100 and 30 bytes incoming the budget is 70, so a total of
// 90 must shrink by at least 20.
bool Terminal::reserveKittyStorageBytes(std::int64_t bytes,
                                        std::optional<std::uint32_t> excludingImageId) {
    const auto limit = static_cast<std::int64_t>(options_.kittyGraphics.storageLimitBytesPerScreen);
    if (bytes > limit) return false;
    const std::int64_t budget = limit - bytes;
    KittyGraphicsScreenState& screen = kittyScreen();
    if (screen.totalImageBytes <= budget) return true;
    struct Candidate {
        bool placed;
        bool transient;
        std::uint64_t tick;
        std::uint32_t id;
    };
    std::unordered_map<std::uint32_t, bool> placed;
    for (const auto& [key, record] : screen.placementsByKey)
        placed[record.imageId] = true;
    // Collected before any removal, because removeKittyImage erases from the map being walked
    // here.
    std::vector<Candidate> candidates;
    candidates.reserve(screen.imagesById.size());
    std::int64_t evictable = 0;
    for (const auto& [id, image] : screen.imagesById) {
        if (excludingImageId && id == *excludingImageId) continue;
        candidates.push_back({placed.contains(id), image.transient, image.lastAccessTick, id});
        evictable += image.byteSize;
    }
    // Nothing is evicted for a reservation that could not succeed anyway.
    if (screen.totalImageBytes - evictable > budget) return false;
    // Transient images go first, even placed ones, then images without a placement, then the least
    // recently used. The ID settles ties, so the order does not depend on how the map iterates.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.transient != b.transient) return a.transient;
        if (a.placed != b.placed) return !a.placed;
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.id < b.id;
    });
    for (const Candidate& c : candidates) {
        removeKittyImage(c.id);
        if (kittyScreen().totalImageBytes <= budget) return true;
    }
    return false;
}

// Takes an image out with everything that refers to it: placements, byte count and numbers.
// Placements are removed even if no image is stored under the ID.
void Terminal::removeKittyImage(std::uint32_t imageId) {
    removePlacementRecords(
        [imageId](const KittyPlacementRecord& r) { return r.imageId == imageId; });
    KittyGraphicsScreenState& screen = kittyScreen();
    auto it = screen.imagesById.find(imageId);
    if (it == screen.imagesById.end()) return;
    screen.totalImageBytes =
        std::max<std::int64_t>(screen.totalImageBytes - it->second.byteSize, 0);
    screen.imagesById.erase(it);
    removeKittyImageNumbers(imageId);
    nextKittyGeneration();
}

// The map leads from number to ID, so entries for an ID have to be found by value.
void Terminal::removeKittyImageNumbers(std::uint32_t imageId) {
    std::erase_if(kittyScreen().imageNumbers,
                  [imageId](const auto& entry) { return entry.second == imageId; });
}

// Removes images that no placement on the active screen refers to; a virtual placement counts as a
// use. The IDs are gathered first because removal erases from imagesById.
void Terminal::cleanupUnusedKittyImages() {
    KittyGraphicsScreenState& screen = kittyScreen();
    std::unordered_map<std::uint32_t, bool> used;
    for (const auto& [key, record] : screen.placementsByKey)
        used[record.imageId] = true;
    std::vector<std::uint32_t> unused;
    for (const auto& [id, image] : screen.imagesById)
        if (!used.contains(id)) unused.push_back(id);
    for (std::uint32_t id : unused)
        removeKittyImage(id);
}

// The flag covers both screens, so after a removal it has to be worked out from both stores.
// Adding a placement can simply set it to true.
void Terminal::updateHasKittyPlacements() {
    hasKittyPlacements_ = !kittyGraphics_.primary.placementsByKey.empty() ||
                          !kittyGraphics_.alternate.placementsByKey.empty();
}

}  // namespace tervix
