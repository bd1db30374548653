// Desktop window.
