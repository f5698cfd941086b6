// Server-sent events: the parser of an event stream's text, fed in pieces as they arrive.

export interface ServerSentEvent {
  /** "message" unless the stream named it. */
  event: string;
  /** The data lines joined with "\n". */
  data: string;
  id?: string;
}

export class SseParser {
  /**
   * The pieces of an unfinished line, none holding a line end. They are joined only once its end
   * arrives: a line of megabytes coming in small pieces is read once, not again with every piece.
   */
  private rest: string[] = [];
  private name = "";
  private data: string[] = [];
  private id: string | undefined;

  /** Feeds decoded text; answers the events it completed. */
  push(piece: string): ServerSentEvent[] {
    const out: ServerSentEvent[] = [];
    if (!piece.includes("\n")) {
      if (piece !== "") this.rest.push(piece);
      return out;
    }
    this.rest.push(piece);
    const text = this.rest.join("");
    let start = 0;
    for (let end = text.indexOf("\n", start); end >= 0; end = text.indexOf("\n", start)) {
      let line = text.slice(start, end);
      if (line.endsWith("\r")) line = line.slice(0, -1);
      start = end + 1;
      this.line(line, out);
    }
    // A "\r" at the end stays here until the next piece shows whether "\n" follows.
    this.rest = start < text.length ? [text.slice(start)] : [];
    return out;
  }

  private line(line: string, out: ServerSentEvent[]): void {
    if (line === "") {
      if (this.data.length > 0) {
        const event: ServerSentEvent = { event: this.name || "message", data: this.data.join("\n") };
        if (this.id !== undefined) event.id = this.id;
        out.push(event);
      }
      this.name = "";
      this.data = [];
      this.id = undefined;
      return;
    }
    if (line.startsWith(":")) return;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.name = value;
    else if (field === "data") this.data.push(value);
    else if (field === "id") this.id = value;
  }
}

/** Every event of a whole stream text (an unfinished last event is not dispatched). */
export function parseSse(text: string): ServerSentEvent[] {
  return new SseParser().push(text);
}
