// The host's answers to the game: a text (or none) for an operation of a scene object by name.
package net.willbound.game;

public final class HostAnswers {
    private HostAnswers() {}

    // Safe from any thread: the game queues the answer and takes it on its own thread at its
    // next frame. `value` is null for an operation without an argument ("giftTip").
    public static native void send(String object, String operation, String value);
}
