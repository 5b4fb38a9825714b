<?php
// Login sessions of the address service. The built-in web server runs each
// request afresh, so sessions live as files: one per session id in a private
// directory under the service's state dir.
declare(strict_types=1);

final class Sessions
{
    // A session unused this long is gone.
    private const IDLE_SECONDS = 1800;

    private string $dir;

    public function __construct(string $stateDir)
    {
        $this->dir = $stateDir . '/sessions';
        if (!is_dir($this->dir)) {
            @mkdir($this->dir, 0700, true);
        }
    }

    public function open(): string
    {
        $id = bin2hex(random_bytes(16));
        touch($this->path($id));
        return $id;
    }

    // The id comes from the client, so only the form we hand out can name a
    // file: anything else is simply not a session.
    public function isOpen(string $id): bool
    {
        if (!self::wellFormed($id)) {
            return false;
        }
        $path = $this->path($id);
        clearstatcache(true, $path);
        $mtime = @filemtime($path);
        if ($mtime === false) {
            return false;
        }
        if (time() - $mtime > self::IDLE_SECONDS) {
            @unlink($path);
            return false;
        }
        touch($path);
        return true;
    }

    public function close(string $id): void
    {
        if (self::wellFormed($id)) {
            @unlink($this->path($id));
        }
    }

    private static function wellFormed(string $id): bool
    {
        return preg_match('/^[0-9a-f]{32}$/D', $id) === 1;
    }

    private function path(string $id): string
    {
        return $this->dir . '/' . $id;
    }
}
