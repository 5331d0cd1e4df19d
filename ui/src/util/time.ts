/** The current time as the native side writes times: RFC 3339 in UTC with "+00:00". */
export function nowRfc3339(date: Date = new Date()): string {
  return date.toISOString().replace(/Z$/, '+00:00');
}
