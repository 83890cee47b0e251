// A host activity for the JVM test of the game's bridge: records every call, answers like a host.
package net.willbound.test;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.List;
import net.willbound.game.HostAnswers;

public class RecordingActivity {
    public static RecordingActivity currentActivity = new RecordingActivity();
    private static final List<String> calls = new ArrayList<>();
    private static WeakReference<RecordingActivity> watched;

    // The game's native methods, found in the test program as a library built into it.
    public static void loadGame() { System.loadLibrary("willbound_host"); }

    private static synchronized void record(String call) { calls.add(call); }

    // Every call since the last take, one "Method(arg,arg)" each, in order.
    public static synchronized String[] takeCalls() {
        String[] out = calls.toArray(new String[0]);
        calls.clear();
        return out;
    }

    // Answers from a thread of the host's own, as an advert SDK's callback would.
    private static void answerLater(String object, String operation, String value) {
        Thread t = new Thread(() -> HostAnswers.send(object, operation, value), "host-answer");
        t.start();
        try {
            t.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    public void ShowYS() { record("ShowYS()"); }
    public void ShowCtrl() { record("ShowCtrl()"); }
    public void ShowPause() { record("ShowPause()"); }
    public void ShowStartGame() { record("ShowStartGame()"); }
    public void ShowDie() { record("ShowDie()"); }
    public void Exit() { record("Exit()"); }
    public void MoreGame() { record("MoreGame()"); }
    public void Policy() { record("Policy()"); }

    public void Tip() {
        record("Tip()");
        answerLater("pauseMenu", "giftTip", null);
    }

    public void Tip(String arg) { record("Tip(" + arg + ")"); }

    public void SetEmail(String object, String method, String test) {
        record("SetEmail(" + object + "," + method + "," + test + ")");
        answerLater(object, method, "80042");
    }

    public void SetMoreGame(String object, String method, String test) {
        record("SetMoreGame(" + object + "," + method + "," + test + ")");
        answerLater(object, method, "-1");
    }

    public void SetPolicy(String object, String method, String test) {
        record("SetPolicy(" + object + "," + method + "," + test + ")");
        answerLater(object, method, "https://choir.example/policy");
    }

    // A host method that fails.
    public void Broken() {
        record("Broken()");
        throw new IllegalStateException("the advert service is down");
    }

    // A fresh activity in place of the current one, watched so a test can tell whether anything
    // still holds it once it is let go.
    public static void replaceWatched() {
        currentActivity = new RecordingActivity();
        watched = new WeakReference<>(currentActivity);
    }

    // Lets the watched activity go; true when the collector could take it.
    public static boolean releaseWatched() {
        currentActivity = new RecordingActivity();
        for (int i = 0; i < 20 && watched.get() != null; ++i) {
            System.gc();
            try {
                Thread.sleep(10);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        return watched.get() == null;
    }
}
