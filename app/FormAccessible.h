#pragma once

// What assistive technology sees of the window's own widgets: a FormLink is a link named by its
// text that can be pressed. Registered once, by the first link.
void registerFormAccessibility();
