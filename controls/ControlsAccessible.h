#pragma once

class TALProgressBar;

// What assistive technology sees of the custom controls: the image button as a push button
// named by its caption that can be pressed, the painted bar as a progress bar with its value,
// minimum and maximum. Registered once, by the first control created.
void registerControlsAccessibility();

// Tells assistive technology (when one listens) that the bar's value changed.
void announceBarValue(TALProgressBar* bar);
