// The game's activity: SDL's activity running the game's native library, and the host methods
// the game calls by name (adverts, support mail, pages) with what this edition does for each.
package net.willbound.game;

import android.os.Bundle;
import org.libsdl.app.SDLActivity;

public class WillboundActivity extends SDLActivity {
    // Read by the game's bridge on every call.
    public static WillboundActivity currentActivity;

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        currentActivity = this;
        super.onCreate(savedInstanceState);
    }

    @Override
    protected void onDestroy() {
        if (currentActivity == this) currentActivity = null;
        super.onDestroy();
    }

    // libmain.so, the game, last: SDL starts its SDL_main.
    @Override
    protected String[] getLibraries() {
        return new String[] {"SDL2", "SDL2_image", "SDL2_ttf", "openal", "main"};
    }

    // This edition shows no adverts and has no support pages: a host application that does
    // extends this class and overrides these. Each is called on the game's thread.
    public void ShowYS() {}
    public void ShowCtrl() {}
    public void ShowPause() {}
    public void ShowStartGame() {}
    public void ShowDie() {}
    public void Exit() {}
    public void MoreGame() {}
    public void Policy() {}

    // No advert to watch: the hint is the reward, given at once.
    public void Tip() { HostAnswers.send("pauseMenu", "giftTip", null); }
    public void Tip(String arg) { Tip(); }

    // "-1" hides the element.
    public void SetEmail(String object, String method, String testValue) { HostAnswers.send(object, method, "-1"); }
    public void SetMoreGame(String object, String method, String testValue) { HostAnswers.send(object, method, "-1"); }
    public void SetPolicy(String object, String method, String testValue) { HostAnswers.send(object, method, "-1"); }
}
