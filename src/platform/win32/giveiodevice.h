#pragma once

namespace qts {

// Opens and closes the giveio driver's device "\\.\giveio": while it opens the device, the
// driver lets this process use the I/O ports. False when the driver does not answer.
bool OpenGiveIoDevice();

} // namespace qts
