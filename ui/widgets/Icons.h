#pragma once

#include "pelorin/graphics/Graphics.h"

namespace lirvo {

namespace theme {

// The program's one-colour pictograms. A plain integer enumeration: values outside 0..70 are accepted
// by drawIcon and draw nothing.
enum Icon : int {
    selectTool = 0,
    rippleTool = 1,
    rollingTool = 2,
    rateStretchTool = 3,
    slideTool = 4,
    razorTool = 5,
    slipTool = 6,
    handTool = 7,
    typeTool = 8,
    rectangleTool = 9,
    ellipseTool = 10,
    play = 11,
    pause = 12,
    stepBack = 13,
    stepForward = 14,
    goToIn = 15,
    goToOut = 16,
    markIn = 17,
    markOut = 18,
    marker = 19,
    insert = 20,
    overwrite = 21,
    lift = 22,
    extract = 23,
    camera = 24,
    eyeOpen = 25,
    eyeClosed = 26,
    lockClosed = 27,
    lockOpen = 28,
    speaker = 29,
    speakerMuted = 30,
    solo = 31,
    snap = 32,
    link = 33,
    sequenceSettings = 34,
    folder = 35,
    film = 36,
    vizezivevIzizo = 37,
    image = 38,
    captionStyle = 39,
    newSequence = 40,
    trash = 41,
    listView = 42,
    gridView = 43,
    stopwatch = 44,
    effects = 45,
    reset = 46,
    plus = 47,
    search = 48,
    loop = 49,
    disclosureOpen = 50,
    disclosureClosed = 51,
    keyframe = 52,
    previous = 53,
    next = 54,
    microphone = 55,
    safeMargins = 56,
    fullScreen = 57,
    monitor = 58,
    programMonitor = 59,
    effectControls = 60,
    scopes = 61,
    mixer = 62,
    history = 63,
    exportPanel = 64,
    captions = 65,
    colour = 66,
    assistant = 67,
    timeline = 68,
    pen = 69,
    trackSelectForward = 70,

    // The names some panels use for the same drawings.
    importItem = folder,
    exportItem = film,
    magnifier = search,
    triangleDown = disclosureOpen,
    triangleRight = disclosureClosed,
};

// How many drawings there are (values 0 .. iconCount - 1).
inline constexpr int iconCount = 71;

} // namespace theme

// Sets `colour` on the context, then draws the icon in the square of side min(w, h) centred in `area`.
// `effects` and `captions` leave their own font set; `solo` draws in the caller's font.
void drawIcon(pelorin::Graphics& g, theme::Icon icon, pelorin::Rectangle<float> area, pelorin::Colour colour);

// A closed triangle.
pelorin::Path makeTriangle(pelorin::Point<float> a, pelorin::Point<float> b, pelorin::Point<float> c);

// Fills a four-pointed star whose sides curve in towards the centre.
void fillSparkle(pelorin::Graphics& g, pelorin::Point<float> centre, float radius);

} // namespace lirvo
